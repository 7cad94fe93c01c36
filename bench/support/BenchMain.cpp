// The main of every benchmark program. Benchmarks come in pairs named
// "Engine_<case>" and "Baseline_<case>" (same arguments); after the run each
// pair's ratio engine/baseline of the mean real time per iteration is printed,
// so a goal such as "at most 1.3x the raw call" reads straight off the output.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* EnginePrefix = "Engine_";
constexpr const char* BaselinePrefix = "Baseline_";

// Passes every report to the console reporter and keeps the times by name.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }

    void printRatios() const
    {
        const std::string engine = EnginePrefix;
        for (const auto& [name, time] : times_) {
            if (name.compare(0, engine.size(), engine) != 0)
                continue;
            const std::string rest = name.substr(engine.size());
            const auto baseline = times_.find(BaselinePrefix + rest);
            if (baseline == times_.end() || baseline->second <= 0.0)
                continue;
            std::printf("ratio %s: %.3fx baseline\n", rest.c_str(), time / baseline->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
