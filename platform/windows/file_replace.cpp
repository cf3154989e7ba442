#include "platform/file_replace.h"

#include <windows.h>

#include <atomic>
#include <optional>

#include "platform/fault_point.h"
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

// A new temporary file in folder ("corvane-XXXXXX.part"); its name comes back in name.
HANDLE MakeTemporary(const std::wstring& folder, std::wstring& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned value =
            (GetCurrentProcessId() * 7919u) ^ (GetTickCount() * 31u) ^ (counter++ * 104729u);
        wchar_t suffix[16];
        swprintf(suffix, 16, L"%06x", value & 0xffffffu);
        name = folder + L"\\corvane-" + suffix + L".part";
        // Shared for deletion only, so that it can take its target's place while still held.
        const HANDLE file =
            CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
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
        const std::int64_t result = PassFaultPoint() ? PlaceAt(path, target) : Failed();
        if (result < 0 && guard != nullptr) {
            guard->ReplaceFailed(path, exists);
        }
        return result;
    }

    std::int64_t PlaceAt(const std::string& path, const std::wstring& target) {
        if (!MarkForDeletion(File.Get(), false)) {
            return Failed();
        }
        // The name is shared for renaming, so another process may have put a file of its own
        // there: only the very file that was written and checked may take target's place,
        // which is looked at before the move and again after it.
        if (!Identity || IdentityOf(Name) != Identity) {
            NoteFailure(ERROR_FILE_NOT_FOUND); // another file took the name
            (void)MarkForDeletion(File.Get(), true);
            return Failed();
        }
        constexpr DWORD replace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
        if (MoveFileExW(Name.c_str(), target.c_str(), replace) != FALSE) {
            Name.clear(); // it is the target now
            if (IdentityOf(target) != Identity) {
                NoteFailure(ERROR_FILE_NOT_FOUND); // another file took the name
                (void)MarkForDeletion(File.Get(), true);
                File.Close();
                return Failed();
            }
            File.Close();
            return Size;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_NOT_SAME_DEVICE) {
            NoteFailure(error);
        }
        // Discarded with its handle, whatever its name leads to by then.
        (void)MarkForDeletion(File.Get(), true);
        if (error == ERROR_NOT_SAME_DEVICE) {
            return CopyBeside(path, target);
        }
        return error == ERROR_PATH_NOT_FOUND ? WriteRefused : WriteFailed; // no folder
    }

    // Another volume: copy into a temporary file in the target's folder, then move that one,
    // so the target is never partial.
    std::int64_t CopyBeside(const std::string& path, const std::wstring& target) {
        std::wstring beside;
        OwnedHandle copy(MakeTemporary(WideFolderOf(path), beside));
        if (!copy.Valid()) {
            return Failed();
        }
        const bool copied = CopyByHandle(File.Get(), copy.Get()) &&
                            FlushFileBuffers(copy.Get()) != FALSE && copy.Close();
        constexpr DWORD replace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
        if (!copied || MoveFileExW(beside.c_str(), target.c_str(), replace) == FALSE) {
            NoteFailure();
            copy.Close();
            DeleteFileW(beside.c_str());
            return Failed();
        }
        return Size;
    }

    // The file goes with its handle (it is marked so), never by a name: the name may lead
    // elsewhere by now. Where closing deletes by name (Wine), a name that no longer leads to
    // this very file is left alone, and the file stays for the run's sweep of leftovers.
    void Discard() {
        if (File.Valid() && (!Identity || IdentityOf(Name) != Identity)) {
            (void)MarkForDeletion(File.Get(), false);
        }
        File.Close();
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
