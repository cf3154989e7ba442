#include "platform/program_folder.h"

#include <windows.h>

#include <optional>

#include "platform/windows/folder_inside.h"
#include "platform/windows/owned_handle.h"
#include "platform/windows/wide_text.h"

namespace {

// The folder of the program file, with its '\' at the end; empty when it cannot be found.
std::wstring ProgramFolder() {
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
               path.size() &&
           path.size() < 32768) {
        path.resize(path.size() * 2);
    }
    if (length == 0 || length == path.size()) {
        return {};
    }
    path.resize(length);
    return path.substr(0, path.rfind(L'\\') + 1);
}

} // namespace

bool LandsBesideProgram(const std::string& path, const std::string& name) {
    const std::wstring program = ProgramFolder();
    return program.empty() || NamesFileIn(WideFromFileName(path), program, WideFromFileName(name));
}

FileBesideProgram ReadFileBesideProgram(const std::string& name) {
    FileBesideProgram file;
    std::wstring path = ProgramFolder();
    if (path.empty()) {
        file.Exists = true; // the folder cannot be found: never "no key"
        return file;
    }
    path += WideFromFileName(name);
    // Whatever stands at the name counts, a link that leads nowhere too.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        file.Exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
        return file;
    }
    file.Exists = true;
    const OwnedHandle opened(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const HANDLE handle = opened.Get();
    if (!opened.Valid() || GetFileType(handle) != FILE_TYPE_DISK) {
        return file; // missing, or a device or pipe, not a file
    }
    std::string content;
    char block[4096];
    DWORD got = 0;
    // A key is small: anything longer than a few blocks is not one.
    while (ReadFile(handle, block, sizeof block, &got, nullptr) != FALSE && got > 0 &&
           content.size() < 65536) {
        content.append(block, got);
    }
    file.Content = content;
    return file;
}
