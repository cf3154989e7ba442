/*
 * Starts a child process, waits for it and turns what the kernel reports into a ChildCost, and
 * takes the median of a list of figures. A child that cannot be started leaves the ChildCost at
 * its defaults.
 */
#include "bench/measure.h"

#include "tools/spawn_lists.h"

#include <algorithm>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

ChildCost RunMeasured(const std::vector<std::string>& command, const std::string& folder,
                      const std::map<std::string, std::string>& environment) {
    SpawnList argv(command);
    SpawnList envp(EnvironmentWith(environment));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    // Taken before the spawn, so WallMs includes the cost of creating the process.
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    ChildCost cost;
    if (posix_spawnp(&pid, command.front().c_str(), &actions, nullptr, argv.Data(), envp.Data()) !=
        0) {
        posix_spawn_file_actions_destroy(&actions);
        return cost;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    cost.WallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    // Seconds and microseconds both become milliseconds: 1 s and 250000 us give 1250.
    cost.CpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    // Linux reports ru_maxrss in KiB, hence a single division.
    cost.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // A child ended by a signal has no exit code and gets -1, as does one that never started.
    cost.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return cost;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // An even count averages the two middle values: 1, 2, 3, 10 gives 2.5.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
