#pragma once

#include <csignal>
#include <ctime>

// OpenSSL writes to the socket with write(), and a peer that has closed would then raise
// SIGPIPE, which ends the whole program. While a guard lives, SIGPIPE is blocked on this thread
// and one raised meanwhile is taken back, so the write only fails.
class BrokenPipeGuard {
public:
    BrokenPipeGuard() {
        sigemptyset(&Pipe);
        sigaddset(&Pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        AlreadyPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &Pipe, &Previous);
    }
    ~BrokenPipeGuard() {
        sigset_t pending;
        sigemptyset(&pending);
        if (!AlreadyPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec none{0, 0};
            sigtimedwait(&Pipe, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &Previous, nullptr);
    }
    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

private:
    sigset_t Pipe{};
    sigset_t Previous{};
    bool AlreadyPending = false;
};
