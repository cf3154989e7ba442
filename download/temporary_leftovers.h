#pragma once

#include <string_view>

// True for the name Corvane gives a file while it fills it: "corvane-" with six letters or
// digits, then ".part".
[[nodiscard]] bool IsTemporaryFileName(std::string_view name);

// Removes such files that a run killed in the instant between naming one and renaming it left
// in the working directory and its first-level folders (real folders only: a link may lead
// anywhere). Only safe while this run holds the folder's lock.
void RemoveTemporaryLeftovers();
