/*
 * Turns SHA256SUMS text into one map of digests and one of sizes, both keyed by path with '/'
 * only, plus the values the "# corvane" lines carry. Parse cuts the text into lines, offers '#'
 * lines at the head to the Take methods, and reads the rest as digest lines; the first line it
 * cannot use fails the whole text. A repeated line is refused, not merged or overwritten. Size
 * lines come before the digests they belong to, so the two maps are compared once the text is used
 * up.
 */
#include "signing/sha256_sums.h"

#include <algorithm>

#include "encoding/decimal.h"
#include "encoding/hex.h"
#include "encoding/path_text.h"
#include "signing/release_time.h"

namespace {

std::optional<Sha256Digest> DigestOf(std::string_view hex) {
    const std::optional<std::string> bytes = BytesOfHex(hex);
    Sha256Digest digest{};
    // Checked before the copy, which writes as many bytes as it is given into an array of fixed
    // size.
    if (!bytes || bytes->size() != digest.size()) {
        return std::nullopt;
    }
    std::copy(bytes->begin(), bytes->end(), digest.begin());
    return digest;
}

std::optional<std::string> Unescaped(std::string_view path) {
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '\\') {
            text += path[i];
            continue;
        }
        // Steps onto the character after the '\'. A '\' that ends the path has none and makes it
        // malformed.
        if (++i == path.size()) {
            return std::nullopt;
        }
        switch (path[i]) {
        case '\\':
            text += '\\';
            break;
        case 'n':
            text += '\n';
            break;
        case 'r':
            text += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return text;
}

} // namespace

bool Sha256Sums::TakeTimeLine(std::string_view line) {
    static constexpr std::string_view ReleasePrefix = "# corvane release ";
    static constexpr std::string_view ExpiresPrefix = "# corvane expires ";
    const bool release = line.starts_with(ReleasePrefix);
    if (!release && !line.starts_with(ExpiresPrefix)) {
        return false;
    }
    std::optional<std::string>& time = release ? Release : Expires;
    // Both prefixes are 18 characters long, so one size cuts either. A prefix of another length
    // would need its own cut.
    const std::string_view value = line.substr(ReleasePrefix.size());
    if (time || !IsReleaseTime(value)) {
        return false;
    }
    time = std::string(value);
    return true;
}

namespace {

// A path as a line writes it: raw (never holding '\'), or escaped after a leading '\'.
std::optional<std::string> PathOfLine(std::string_view written) {
    const bool escaped = !written.empty() && written.front() == '\\';
    if (escaped) {
        written.remove_prefix(1);
    }
    std::optional<std::string> path =
        escaped ? Unescaped(written) : std::optional<std::string>(written);
    // In a raw path a '\' is refused: "sub\a.txt" fails, while "\sub\\a.txt" is unescaped to
    // "sub\a.txt" and then kept as "sub/a.txt".
    if (!path || path->empty() || (!escaped && written.find('\\') != std::string_view::npos)) {
        return std::nullopt;
    }
    return WithSlashes(*path);
}

} // namespace

bool Sha256Sums::TakeSizeLine(std::string_view line) {
    static constexpr std::string_view Prefix = "# corvane size ";
    if (!line.starts_with(Prefix)) {
        return false;
    }
    line.remove_prefix(Prefix.size());
    // Cuts at the first blank, so the path may hold blanks itself: "12 read me.txt" is 12 bytes
    // for "read me.txt".
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        return false;
    }
    const std::optional<std::uint64_t> bytes = DecimalNumber(line.substr(0, blank));
    const std::optional<std::string> path = PathOfLine(line.substr(blank + 1));
    // emplace leaves an existing entry alone and reports false, which refuses a second size for
    // one path.
    return bytes && path && Sizes.emplace(*path, *bytes).second;
}

std::optional<int> PercentHundredths(std::string_view text) {
    const std::size_t point = text.find('.');
    // Without a point, find gives npos and substr takes the whole text.
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    // A point needs digits on both sides: ".5" and "5." are refused. Three digits at most also
    // keep the multiplication below far from overflow.
    if (whole.empty() || whole.size() > 3 || fraction.size() > 2 ||
        (point != std::string_view::npos && fraction.empty()) ||
        !std::all_of(fraction.begin(), fraction.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> units = DecimalNumber(whole);
    int hundredths = 0;
    // Runs twice whatever the length, filling up with zeros: "12.5" gives 50 and so 1250, "12.05"
    // gives 5 and so 1205.
    for (std::size_t i = 0; i < 2; ++i) {
        hundredths = hundredths * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    // "100.00" makes 10000 and passes; "100.01" makes 10001 and does not.
    if (!units || *units * 100 + static_cast<std::uint64_t>(hundredths) > 10000) {
        return std::nullopt;
    }
    return static_cast<int>(*units * 100) + hundredths;
}

bool Sha256Sums::TakeSteeringLine(std::string_view line) {
    static constexpr std::string_view RolloutPrefix = "# corvane rollout ";
    static constexpr std::string_view ReportPrefix = "# corvane report ";
    if (line.starts_with(RolloutPrefix)) {
        const std::optional<int> share = PercentHundredths(line.substr(RolloutPrefix.size()));
        if (Rollout || !share) {
            return false;
        }
        Rollout = share;
        return true;
    }
    if (!line.starts_with(ReportPrefix) || ReportTo) {
        return false;
    }
    line.remove_prefix(ReportPrefix.size());
    const std::size_t blank = line.find(' ');
    const std::string_view url = line.substr(0, blank);
    // Without a blank there is no percentage, and the line is refused below.
    const std::optional<int> share =
        blank == std::string_view::npos ? std::nullopt : PercentHundredths(line.substr(blank + 1));
    const bool web = url.starts_with("http://") || url.starts_with("https://");
    // The cast makes bytes from 0x80 up compare as large numbers whether char is signed or not, so
    // the upper limit refuses them.
    const bool printable = std::all_of(url.begin(), url.end(), [](char c) {
        return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7f;
    });
    if (!share || !web || !printable) {
        return false;
    }
    ReportTo = ReportLine{std::string(url), *share};
    return true;
}

std::optional<Sha256Sums> Sha256Sums::Parse(std::string_view text) {
    Sha256Sums sums;
    bool head = true; // no digest line yet: the time lines may come
    while (!text.empty()) {
        // A last line without a line break ends where the text does.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        // The cap keeps remove_prefix within the text: for a last line "cd", end + 1 is 3 but only
        // 2 characters are left.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (head && line.starts_with('#')) {
            // The time lines first, then the steering lines, then the size lines.
            const bool timesOver = !sums.Sizes.empty() || sums.Rollout || sums.ReportTo;
            // A Take method that returns false has stored nothing, so the next one can try the
            // same line.
            const bool taken = (!timesOver && sums.TakeTimeLine(line)) ||
                               (sums.Sizes.empty() && sums.TakeSteeringLine(line)) ||
                               sums.TakeSizeLine(line);
            if (!taken) {
                return std::nullopt;
            }
            continue;
        }
        // From here on a '#' line has to pass as a digest line, and so does an empty one, which is
        // too short.
        head = false;
        const bool escaped = !line.empty() && line.front() == '\\';
        if (escaped) {
            line.remove_prefix(1);
        }
        // 64 digits, two separators and at least one character of path make 67. The length is
        // tested first, so the indexing stays inside the line.
        if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*')) {
            return std::nullopt;
        }
        const std::optional<Sha256Digest> digest = DigestOf(line.substr(0, 64));
        const std::string_view rawPath = line.substr(66);
        const std::optional<std::string> path =
            escaped ? Unescaped(rawPath) : std::optional<std::string>(rawPath);
        // A raw '\\' or line break would have been escaped by sha256sum.
        if (!digest || !path || path->empty() ||
            (!escaped && rawPath.find('\\') != std::string_view::npos) ||
            !sums.Digests.emplace(WithSlashes(*path), *digest).second) {
            return std::nullopt;
        }
    }
    // A size is only ever the size of a listed file.
    for (const auto& [path, bytes] : sums.Sizes) {
        // Both keys went through WithSlashes, so the two lines may spell the separators
        // differently.
        if (sums.Digests.count(path) == 0) {
            return std::nullopt;
        }
    }
    return sums;
}

std::optional<std::uint64_t> Sha256Sums::SizeOf(std::string_view path) const {
    const auto found = Sizes.find(std::string(path));
    return found == Sizes.end() ? std::nullopt : std::optional(found->second);
}

const Sha256Digest* Sha256Sums::Find(std::string_view path) const {
    const auto found = Digests.find(std::string(path));
    // Points into the map, so it must not be used after this object is gone or assigned to.
    return found == Digests.end() ? nullptr : &found->second;
}

// The map iterates in key order, here and in AllDigests, so equal indexes in the two results
// belong to one file.
std::vector<std::string> Sha256Sums::AllPaths() const {
    std::vector<std::string> paths;
    for (const auto& [path, digest] : Digests) {
        paths.push_back(path);
    }
    return paths;
}

std::vector<Sha256Digest> Sha256Sums::AllDigests() const {
    std::vector<Sha256Digest> digests;
    digests.reserve(Digests.size());
    for (const auto& [path, digest] : Digests) {
        digests.push_back(digest);
    }
    return digests;
}
