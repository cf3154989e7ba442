/*
 * Runs unrtf through the shell, keeps the body of its HTML, reduces that to plain text in one pass
 * from left to right and splits the text at its newlines. Utf8Of supplies the bytes for numeric
 * character references. An empty result can mean an empty text, but also that unrtf gave no HTML
 * body, for instance because it is not installed.
 */
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

// Encodes one code point in one to four bytes: the lead byte carries the length and the top bits,
// each further byte six bits. For example, 0xAC00 becomes EA B0 80.
inline std::string Utf8Of(unsigned long codePoint) {
    std::string out;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

// What a real RTF reader shows of the file: unrtf's HTML output, one line per <br>, with the
// character references decoded.
inline std::vector<std::string> ReadRtfLines(const std::string& path) {
    const std::string command = "unrtf --html --nopict '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string html;
    std::array<char, 4096> buffer{};
    // A line longer than the buffer arrives in pieces that are simply joined. Without a pipe, html
    // stays empty and the body check below returns no lines.
    while (pipe && fgets(buffer.data(), buffer.size(), pipe)) {
        html += buffer.data();
    }
    if (pipe) {
        pclose(pipe);
    }
    const std::size_t bodyStart = html.find("<body>");
    const std::size_t bodyEnd = html.find("</body>");
    if (bodyStart == std::string::npos || bodyEnd == std::string::npos) {
        return {};
    }
    std::string text;
    const std::string body = html.substr(bodyStart + 6, bodyEnd - bodyStart - 6);
    for (std::size_t i = 0; i < body.size();) {
        // This test must come before the one for '<', which drops tags without leaving a trace in
        // the text.
        if (body.compare(i, 4, "<br>") == 0) {
            text += '\n';
            i += 4;
        } else if (body[i] == '<') {
            i = body.find('>', i) + 1;
        } else if (body.compare(i, 2, "&#") == 0) {
            const std::size_t end = body.find(';', i);
            // The digits are read as decimal: "&#44032;" passes 44032, which is 0xAC00, to Utf8Of.
            text += Utf8Of(std::stoul(body.substr(i + 2, end - i - 2)));
            i = end + 1;
        } else if (body.compare(i, 5, "&amp;") == 0) {
            // Decoded text is not scanned again, so "&amp;lt;" comes out as "&lt;" and not as "<".
            text += '&';
            i += 5;
        } else if (body.compare(i, 6, "&quot;") == 0) {
            text += '"';
            i += 6;
        } else if (body.compare(i, 4, "&lt;") == 0 || body.compare(i, 4, "&gt;") == 0) {
            text += body[i + 1] == 'l' ? '<' : '>';
            i += 4;
        } else if (body[i] != '\n') {
            // Other characters are copied as they are, including references not handled above; raw
            // newlines are dropped, because only <br> breaks a line.
            text += body[i++];
        } else {
            ++i;
        }
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
