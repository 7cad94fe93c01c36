// One million log messages written to the run's log file, against a plain
// write() of the same line (local time, label and text formatted alike): the time per message, and the records the log
// still holds and the growth of the process's resident memory afterwards.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/Logger.h"
#include "core/PathTable.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int Messages = 1000000;

double residentKilobytes()
{
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

struct LogFolder {
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    PathTable paths;
    LogFolder() { root.initializePaths(paths); }
};

LogFolder& folder()
{
    static LogFolder instance;
    return instance;
}

void Engine_LogMessage(benchmark::State& state)
{
    Logger log(&folder().paths);
    log.enable();
    const double before = residentKilobytes();
    int n = 0;
    for (auto _ : state)
        log.gameInfo("script frame %i: player at %.2f %.2f", n++, 12.5, -3.25);
    state.counters["records_held"] = static_cast<double>(log.records().size());
    state.counters["rss_growth_kB"] = residentKilobytes() - before;
}

void Baseline_LogMessage(benchmark::State& state)
{
    const std::string path = std::string(folder().paths.get(PathTable::LogFile)) + ".plain";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const double before = residentKilobytes();
    char text[256];
    char line[512];
    int n = 0;
    for (auto _ : state) {
        // The same line: the local time, the level label and the text.
        const platform::system::LocalTime t = platform::system::localTime();
        std::snprintf(text, sizeof text, "script frame %i: player at %.2f %.2f", n++, 12.5, -3.25);
        const int length = std::snprintf(line, sizeof line, "%04i-%02i-%02i %02i-%02i-%02i %s %s\r\n", t.year, t.month,
                                         t.day, t.hour, t.minute, t.second, " Info     |", text);
        benchmark::DoNotOptimize(::write(fd, line, static_cast<std::size_t>(length)));
    }
    state.counters["rss_growth_kB"] = residentKilobytes() - before;
    ::close(fd);
}

} // namespace

BENCHMARK(Engine_LogMessage)->Iterations(Messages);
BENCHMARK(Baseline_LogMessage)->Iterations(Messages);
