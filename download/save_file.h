#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "download/entry_path.h"
#include "http/body_sink.h"
#include "platform/crypto.h"
#include "platform/file_replace.h"

// Writes data as the whole content of the file name ('/' and '\' both separate folders) and
// returns the number of bytes written, or -1. The data goes to a temporary file in the same
// folder that then replaces the target in one rename, so a failure at any point leaves an
// installed file as it was. A missing folder, a name that is a folder, and an existing file
// without any write permission bit give -1. Never throws.
[[nodiscard]] std::int64_t SaveStringAsFile(const std::string& name, std::string_view data);

// The same for a body that arrives in pieces: each piece lands in the temporary file at once,
// so memory does not grow with the file. The temporary file sits beside the target when its
// folder is already there, else in the working directory (the folder may only be made once
// the body is in). An entry that would leave the working directory gets no file at all. A
// temporary file that cannot be made or written (a full disk, a folder that cannot be
// written) refuses the rest of the body, so the request fails, and SaveAsFile gives
// WriteFailed; a sink that is never saved leaves nothing behind.
class EntryFileSink final : public BodySink {
public:
    // hashed: the body's SHA-256 is taken as it arrives, for Digest.
    explicit EntryFileSink(const EntryPath& entry, bool hashed = false);
    bool Take(std::string_view piece) override;
    // A resumed body that changed on the server: Restart.
    bool StartOver() override { return Restart(); }
    // The bytes taken since the last start.
    [[nodiscard]] std::uint64_t Received() const { return Taken; }
    // The SHA-256 of the whole body; nullopt when it was not hashed.
    [[nodiscard]] std::optional<Sha256Digest> Digest();
    // Replaces the file name with the body and gives the byte count, WriteRefused or
    // WriteFailed (see PendingFile::ReplaceTarget); a guard is asked right before the target
    // is touched.
    [[nodiscard]] std::int64_t SaveAsFile(ReplaceGuard* guard = nullptr);
    // The body could not be kept: the system refused the temporary file or a write to it.
    [[nodiscard]] bool WriteFailed() const { return Failed; }
    // Why the system refused it (the body, or SaveAsFile's WriteFailed).
    [[nodiscard]] const SystemCause& WriteCause() const { return Cause; }
    // A small body (a key, say) in memory as well: nullopt once more than SmallBodyBytes came.
    static constexpr std::size_t SmallBodyBytes = 65536;
    [[nodiscard]] const std::optional<std::string>& SmallBody() const { return Small; }
    // A body longer than bytes is refused (its length is known from a checked block map).
    void LimitTo(std::uint64_t bytes) { MaxBytes = bytes; }
    // The body is fetched again from its first byte: what came so far goes. false when the
    // file cannot be emptied (WriteFailed is then true).
    [[nodiscard]] bool Restart();
    // Once checked, a body waiting to be installed keeps no copy in memory.
    void ForgetSmallBody() { Small.reset(); }
    // A checked body waits for its install without holding a file open (PendingFile::Park);
    // false when it cannot (WriteFailed is then true).
    [[nodiscard]] bool Park();
    // Puts what came so far at path (Corvane's own, outside any undo record) in one rename;
    // false when it cannot. The sink holds nothing afterwards either way.
    [[nodiscard]] bool KeepAs(const std::string& path);

private:
    // The temporary file failed: its cause is kept, the file goes.
    void DropFile();

    std::string Path;
    std::unique_ptr<PendingFile> File;
    bool Hashed;
    std::unique_ptr<Sha256> Hash;
    bool Failed = false;
    SystemCause Cause;
    std::optional<std::uint64_t> MaxBytes;
    std::uint64_t Taken = 0;
    std::optional<std::string> Small = std::string();
};
