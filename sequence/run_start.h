#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/folder_lock.h"
#include "signing/trust_anchor.h"
#include "text/message_catalogue.h"

// The argument that marks the copy started with administrator rights; the working directory
// follows it, as such a copy may start elsewhere.
inline constexpr const char* ElevatedMarker = "--corvane-elevated-in";

// The command line of the copy started with administrator rights (the URL, the marker, the
// folder handed on: exactly these three) enters the folder it is told, and never asks again.
// Arguments are given without the program's name.
struct StartArguments {
    std::vector<std::string> Arguments; // what is left for the run, the marker and folder gone
    bool ElevatedCopy = false;
    // Not as the relaunch writes it, or the folder entered is not the one meant: the copy
    // changes nothing and ends.
    bool Refused = false;
};
[[nodiscard]] StartArguments ReadStartArguments(std::vector<std::string> arguments);

// What the copy with administrator rights is started with.
[[nodiscard]] std::vector<std::string> ElevatedCopyArguments(const std::string& listURL);

// The working directory, held by this run: from before the start-up put-back until the run is
// over.
struct HeldFolder {
    std::unique_ptr<WorkingFolderLock> Lock; // nullptr when another run holds the folder
    bool UndoStuck = false;                  // an earlier run's record could not be put back
};

// Takes the folder lock; then a run killed here before is put back and its leftovers swept,
// whatever this one goes on to do, and never while another run is at work in the same folder.
[[nodiscard]] HeldFolder TakeTheFolder();

// Another run in this folder, an earlier run that could not be put back, or a key file that is
// no key: the message of a run that ends before its first request, changing nothing.
[[nodiscard]] std::optional<MessageKey> EndsBeforeAnyRequest(const HeldFolder& folder,
                                                             TrustAnchor::Kind anchor);
