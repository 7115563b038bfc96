// Settings writes, alone and with a second process writing as fast as it can (as the program and its
// web process may): the time of each write, p50, p99 and the longest, in milliseconds.
// Run by hand: build/bench/settings/settings_write_bench [writes per process, default 500]
#include "SettingsStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <glib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quillorbit;

namespace {

std::u16string numbered(char16_t prefix, int n)
{
    std::u16string text(1, prefix);
    for (char c : std::to_string(n))
        text += char16_t(c);
    return text;
}

// Writes count values named prefix0.. and prints the times of the writes.
void writeAndReport(const char* label, char16_t prefix, int count)
{
    std::vector<double> times;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        auto start = std::chrono::steady_clock::now();
        failed += writeSetting(numbered(prefix, i), u"value") != 1;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%-26s writes %d  failed %d  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", label, count, failed,
        times[times.size() / 2], times[times.size() * 99 / 100], times.back());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    int count = argc > 1 ? std::atoi(argv[1]) : 500;
    char folder[] = "/tmp/quillorbit-settings-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    g_setenv("XDG_CONFIG_HOME", folder, TRUE);

    writeAndReport("alone", u'a', count);
    std::filesystem::remove(settingsFilePath());
    // Two processes at once, each with names of its own.
    std::vector<pid_t> writers;
    for (char16_t prefix : { u'b', u'c' }) {
        pid_t pid = fork();
        if (pid == 0) {
            writeAndReport(prefix == u'b' ? "two processes, first" : "two processes, second", prefix, count);
            _exit(0);
        }
        writers.push_back(pid);
    }
    for (pid_t pid : writers)
        waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(folder);
    return 0;
}
