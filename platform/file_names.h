#pragma once

// Whether the file system under the program gives special meaning to names that are plain
// elsewhere: streams after ':', device names, a trailing dot or blank.
#ifdef _WIN32
inline constexpr bool WindowsFileNames = true;
#else
inline constexpr bool WindowsFileNames = false;
#endif

// Paths and file names handed to the platform (and handed back by it) are UTF-8, '/' or '\\'
// between folders: on Windows they become UTF-16 at the system's edge, so every name a signed
// release gives is written exactly on every locale; a list in the ANSI code page is turned to
// UTF-8 first. On Linux, where names are bytes, they go as they are.
