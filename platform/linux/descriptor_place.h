#pragma once

#include <string>
#include <sys/stat.h>

// Giving an open file a name by its descriptor, never by a name that another user who can write
// the folder could swap for a link or a file of their own in between. folder is a descriptor of
// an open folder, or AT_FDCWD with name relative to the working directory.

// Links the file open as fd at name in folder; false (errno) when the system cannot: EEXIST
// when something stands there, ENOENT when the file has lost its last name (and was not made
// nameless), EXDEV when folder lies on another file system.
[[nodiscard]] bool LinkDescriptor(int fd, int folder, const std::string& name);

// Links it at a fresh temporary name, prefix (a folder and '/', or nothing) before it.
[[nodiscard]] bool LinkFreshName(int fd, int folder, const std::string& prefix, std::string& name);

// Puts the file open as fd at name in folder: as a new name when none stands there, else under a
// fresh name beside it that takes name's place in one rename, checked afterwards to be this very
// file (a stranger's file that took the fresh name in between is taken away again, ENOENT).
[[nodiscard]] bool PlaceDescriptor(int fd, int folder, const std::string& name);

// True when name in folder (never following a link) is the regular file described by ours.
[[nodiscard]] bool IsFileAt(const struct stat& ours, int folder, const std::string& name);

// Removes name in folder only while it is the file described by ours; whatever else stands
// there is not ours to remove.
void RemoveIfOurs(const struct stat& ours, int folder, const std::string& name);
