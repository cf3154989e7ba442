#pragma once

// Whether the file system under the program gives special meaning to names that are plain
// elsewhere: streams after ':', device names, a trailing dot or blank.
#ifdef _WIN32
inline constexpr bool WindowsFileNames = true;
#else
inline constexpr bool WindowsFileNames = false;
#endif
