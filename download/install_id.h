#pragma once

#include <optional>
#include <string>

// The working directory's install id: 16 random bytes, written as 32 hex digits and a line
// break. It picks this install's place in a staged rollout and is sent nowhere.
inline constexpr const char* InstallIdFileName = "corvane-install-id";

// The kept id, or a new one from the system's random source, kept for the next run (when it
// cannot be kept, this run still uses it). nullopt only when no random bytes can be had.
[[nodiscard]] std::optional<std::string> ReadOrMakeInstallId();

// True when something stands at the id's name that is no id (emptied, cut, changed, or no
// file): ReadOrMakeInstallId would make another, and the install's place in every staged
// rollout moves.
[[nodiscard]] bool InstallIdIsDamaged();
