#pragma once

#include <string>
#include <string_view>
#include <vector>

// Splits an update list body into its entries: ',' and bytes 1..32 separate, '"' quotes at the
// start of an entry (a doubled quote inside stands for one), the body ends at its first NUL.
// Every body gives a list; a ',' as the very last byte adds one empty entry.
[[nodiscard]] std::vector<std::string> SplitUpdateList(std::string_view body);
