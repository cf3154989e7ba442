#include "platform/file_replace.h"

#include <windows.h>

#include <atomic>
#include <optional>
#include <vector>

#include "platform/fault_point.h"
#include "platform/temporary_file_name.h"
#include "platform/windows/folder_inside.h"
#include "platform/windows/owned_handle.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_cause.h"

namespace {

// Owns a file handle: closed on every way out.
bool WriteAll(HANDLE file, std::string_view data) {
    while (!data.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (WriteFile(file, data.data(), chunk, &written, nullptr) == FALSE || written == 0) {
            return false;
        }
        data.remove_prefix(written);
    }
    return true;
}

// A new temporary file in folder, named as every temporary file is; its name comes back in name.
HANDLE MakeTemporary(const std::wstring& folder, std::wstring& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned value =
            (GetCurrentProcessId() * 7919u) ^ (GetTickCount() * 31u) ^ (counter++ * 104729u);
        // Hex digits only: names that differ in case alone are one name here.
        std::string letters(TemporaryNameRandomLetters, '0');
        for (std::size_t i = 0; i < letters.size(); ++i) {
            letters[i] = "0123456789abcdef"[(value >> (4 * i)) & 0xfu];
        }
        name = folder + L"\\" +
               WideFromFileName(std::string(TemporaryNamePrefix) + letters +
                                std::string(TemporaryNameSuffix));
        // Not shared at all: while it is held no other process can rename it away and put a
        // file of its own at its name (it takes its target's place by its handle).
        const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// A file marked so goes with its last handle, so a process killed while it writes leaves no
// temporary file behind; the mark is cleared just before the file takes its target's place.
bool MarkForDeletion(HANDLE file, bool deleteIt) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteIt ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != FALSE;
}

std::wstring WideFolderOf(const std::string& path) {
    return WideFromFileName(FolderOfPath(path));
}

// Renames the open file itself (opened with DELETE access) to target, replacing what stands
// there; false with GetLastError set.
bool RenameHandle(HANDLE file, const std::wstring& target) {
    const DWORD length = GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return false;
    }
    // The name and its terminator follow the structure's head.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    const DWORD written = GetFullPathNameW(target.c_str(), length, info->FileName, nullptr);
    if (written == 0 || written >= length) {
        return false;
    }
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = written * sizeof(wchar_t);
    return SetFileInformationByHandle(file, FileRenameInfo, info,
                                      static_cast<DWORD>(buffer.size())) != FALSE;
}

// Closes a held temporary file marked for deletion, so that it goes. Where closing deletes by
// name (Wine), a name that no longer leads to this very file is left alone, and the file stays
// for the run's sweep of leftovers.
void DiscardHeld(OwnedHandle& file, const std::wstring& name,
                 const std::optional<FileIdentity>& identity) {
    if (file.Valid() && (!identity || IdentityOf(name) != identity)) {
        (void)MarkForDeletion(file.Get(), false);
    }
    file.Close();
}

// The held temporary file name (of identity, marked for deletion) takes target's place, renamed
// by its handle: what lands there is this very file, never whatever its name may lead to. Where
// a rename by handle still goes by the file's name (Wine), that name cannot be taken meanwhile,
// as the file is held unshared. Gives NO_ERROR when it did (file is then closed), else the
// system's error: file, if still held, is then marked for deletion again.
DWORD PlaceHeld(OwnedHandle& file, const std::wstring& name,
                const std::optional<FileIdentity>& identity, const std::wstring& target) {
    if (!identity || IdentityOf(name) != identity) {
        return ERROR_FILE_NOT_FOUND; // another file took the name
    }
    if (!PassFaultPoint()) {
        return ERROR_WRITE_FAULT;
    }
    if (!MarkForDeletion(file.Get(), false)) {
        return GetLastError();
    }
    if (!RenameHandle(file.Get(), target)) {
        const DWORD error = GetLastError();
        (void)MarkForDeletion(file.Get(), true);
        return error;
    }
    // Checked afterwards too: what target leads to must be this very file.
    const bool placed = IdentityOf(target) == identity;
    if (!placed) {
        (void)MarkForDeletion(file.Get(), true);
    }
    file.Close();
    return placed ? NO_ERROR : ERROR_FILE_NOT_FOUND;
}

// Everything in from, from its start, appended to to.
bool CopyByHandle(HANDLE from, HANDLE to) {
    LARGE_INTEGER start{};
    if (SetFilePointerEx(from, start, nullptr, FILE_BEGIN) == FALSE) {
        return false;
    }
    std::string block(65536, '\0');
    while (true) {
        DWORD got = 0;
        if (ReadFile(from, block.data(), static_cast<DWORD>(block.size()), &got, nullptr) ==
            FALSE) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!WriteAll(to, std::string_view(block.data(), got))) {
            return false;
        }
    }
}

class WindowsPendingFile final : public PendingFile {
public:
    WindowsPendingFile(OwnedHandle file, std::wstring name)
        : File(std::move(file)), Name(std::move(name)), Identity(IdentityOfHandle(File.Get())) {}
    ~WindowsPendingFile() override { Discard(); }
    WindowsPendingFile(const WindowsPendingFile&) = delete;
    WindowsPendingFile& operator=(const WindowsPendingFile&) = delete;

    bool Append(std::string_view data) override {
        if (!File.Valid() || !WriteAll(File.Get(), data)) {
            NoteFailure();
            Discard(); // a full disk gets its space back at once
            return false;
        }
        Size += static_cast<std::int64_t>(data.size());
        return true;
    }

    bool Restart() override {
        LARGE_INTEGER start{};
        if (!File.Valid() || SetFilePointerEx(File.Get(), start, nullptr, FILE_BEGIN) == FALSE ||
            SetEndOfFile(File.Get()) == FALSE) {
            NoteFailure();
            Discard();
            return false;
        }
        Size = 0;
        return true;
    }

    std::int64_t ReplaceTarget(const std::string& path, ReplaceGuard* guard,
                               TargetOwner owner) override {
        const std::int64_t result = Replace(path, guard, owner);
        Discard();
        return result;
    }

    const SystemCause& FailureCause() const override { return Cause; }

private:
    // Keeps the system's reason for the first failure (GetLastError right after the call).
    void NoteFailure(DWORD error = GetLastError()) {
        if (!Cause.Known()) {
            Cause = WindowsCause(error);
        }
    }
    std::int64_t Failed() {
        NoteFailure();
        return WriteFailed;
    }

    std::int64_t Replace(const std::string& path, ReplaceGuard* guard, TargetOwner owner) {
        if (path.empty() || path.back() == '/') {
            return WriteRefused;
        }
        if (!File.Valid()) {
            return Failed(); // the body could not be written whole
        }
        // An entry's write (one with a guard) only through a folder inside the working
        // directory, held so that no junction can be swapped in before the file is there.
        const std::optional<HeldFolderInside> folder =
            guard != nullptr ? HeldFolderInside::Open(FolderOfPath(path)) : std::nullopt;
        if (guard != nullptr && !folder) {
            return WriteRefused; // missing, no folder, or outside the working directory
        }
        const std::wstring target = WideFromFileName(path);
        const DWORD attributes = GetFileAttributesW(target.c_str());
        const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
        const DWORD refused = owner == TargetOwner::Entry
                                  ? FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY
                                  : FILE_ATTRIBUTE_DIRECTORY;
        if (exists && (attributes & refused) != 0) {
            return WriteRefused; // a folder, or an entry's read-only file
        }
        // A link at the name would be kept (moved away) as the file it leads to, which may lie
        // anywhere: an entry's write leaves it alone.
        if (guard != nullptr && exists && !IsFileItself(target)) {
            return WriteRefused;
        }
        if (FlushFileBuffers(File.Get()) == FALSE) {
            return Failed();
        }
        // The old file is moved away (and recorded) while this one still goes if we die.
        if (guard != nullptr && !guard->BeforeReplace(path, exists)) {
            return Failed();
        }
        const std::int64_t result = PlaceAt(path, target);
        if (result < 0 && guard != nullptr) {
            guard->ReplaceFailed(path, exists);
        }
        return result;
    }

    std::int64_t PlaceAt(const std::string& path, const std::wstring& target) {
        const DWORD error = PlaceHeld(File, Name, Identity, target);
        if (!File.Valid()) {
            Name.clear(); // it went to the target
        }
        if (error == NO_ERROR) {
            return Size;
        }
        if (error == ERROR_NOT_SAME_DEVICE) {
            return CopyBeside(path, target);
        }
        NoteFailure(error);
        return error == ERROR_PATH_NOT_FOUND ? WriteRefused : WriteFailed; // no folder
    }

    // Another volume: copy into a temporary file in the target's folder, then place that one the
    // same way, so the target is never partial.
    std::int64_t CopyBeside(const std::string& path, const std::wstring& target) {
        std::wstring beside;
        OwnedHandle copy(MakeTemporary(WideFolderOf(path), beside));
        if (!copy.Valid()) {
            return Failed();
        }
        if (!MarkForDeletion(copy.Get(), true)) {
            NoteFailure();
            copy.Close();
            DeleteFileW(beside.c_str());
            return WriteFailed;
        }
        const std::optional<FileIdentity> identity = IdentityOfHandle(copy.Get());
        if (!CopyByHandle(File.Get(), copy.Get()) || FlushFileBuffers(copy.Get()) == FALSE) {
            NoteFailure();
            DiscardHeld(copy, beside, identity);
            return WriteFailed;
        }
        const DWORD error = PlaceHeld(copy, beside, identity, target);
        if (error != NO_ERROR) {
            NoteFailure(error);
            DiscardHeld(copy, beside, identity);
            return WriteFailed;
        }
        return Size;
    }

    // The file goes with its handle (it is marked so), never by a name: the name may lead
    // elsewhere by now.
    void Discard() {
        DiscardHeld(File, Name, Identity);
        Name.clear();
    }

    OwnedHandle File;
    std::wstring Name;
    SystemCause Cause;
    std::optional<FileIdentity> Identity;
    std::int64_t Size = 0;
};

} // namespace

std::unique_ptr<PendingFile> PendingFile::Create(const std::string& folder) {
    std::wstring name;
    OwnedHandle file(MakeTemporary(WideFromFileName(folder.empty() ? "." : folder), name));
    if (!file.Valid()) {
        return nullptr;
    }
    if (!MarkForDeletion(file.Get(), true)) {
        file.Close();
        DeleteFileW(name.c_str());
        return nullptr;
    }
    return std::make_unique<WindowsPendingFile>(std::move(file), std::move(name));
}
