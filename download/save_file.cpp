#include "download/save_file.h"

#include <algorithm>

#include "platform/file_replace.h"

std::int64_t SaveStringAsFile(const std::string& name, std::string_view data) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return ReplaceFileWhole(path, data);
}
