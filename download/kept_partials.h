#pragma once

#include <string>

#include "download/save_file.h"
#include "platform/crypto.h"
#include "signing/sha256_sums.h"

// A signed body still cut short when its retries are spent is kept for the next run, named by
// the SHA-256 its line gives, in this folder of the working directory. It is Corvane's own: no
// entry reaches it and no put-back touches it.
inline constexpr const char* PartialFolderName = "corvane-partial";

// Keeps what body holds so far as the start of the file whose line is digest; the body holds
// nothing afterwards. false when nothing could be kept.
bool KeepPartial(const Sha256Digest& digest, EntryFileSink& body);

// Hands a kept start of the file whose line is digest to body (which must be empty): the byte
// count given, 0 when none was kept or it could not be read whole (body is then empty again).
[[nodiscard]] std::uint64_t TakeKeptPartial(const Sha256Digest& digest, EntryFileSink& body);

// Removes kept starts of files the release does not list: they can never be used.
void RemoveUnlistedPartials(const Sha256Sums& release);

// Removes the folder with everything kept in it: a complete run needs none of it.
void RemoveKeptPartials();
