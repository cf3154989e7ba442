#pragma once

#include <chrono>
#include <string>

// How long a program asked to close may take (to save its work, say) before it is stopped.
inline constexpr std::chrono::milliseconds CloseWait{10000};

// Stops every running process whose image file name equals name (ASCII letters compared
// without case, equal lengths) and whose program file is the very file about to be replaced
// (file, compared by identity), except this process. A program elsewhere that shares the
// name is left alone. Each is first asked to close (AskToClose) and given up to closeWait;
// only one still running then (or with no window to ask, on Windows) is stopped at once. A
// failed attempt is retried after 100 ms, at most 11 attempts; a process that is gone is not
// retried. Reports nothing and never throws.
void KillProcessByName(const std::string& name, const std::string& file,
                       std::chrono::milliseconds closeWait = CloseWait);
