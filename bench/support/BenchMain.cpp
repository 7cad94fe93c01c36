// The main of every benchmark program. Benchmarks come in pairs named
// "Engine_<case>" and "Baseline_<case>" (same arguments); after the run each
// pair's ratio engine/baseline of the mean real time per iteration is printed,
// so a goal such as "at most 1.3x the raw call" reads straight off the output;
// the ratio of CPU times follows, steadier when other work shares the machine.
// With --benchmark_repetitions the ratio is that of the medians; adding
// --benchmark_enable_random_interleaving=true alternates engine and baseline
// rounds, which keeps a busy machine from favouring either side.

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
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.str()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            else if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times_[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        }
    }

    void printRatios() const
    {
        const bool repeated = !medians_.empty();
        const std::map<std::string, Times>& times = repeated ? medians_ : times_;
        const std::string engine = EnginePrefix;
        for (const auto& [name, time] : times) {
            if (name.compare(0, engine.size(), engine) != 0)
                continue;
            const std::string rest = name.substr(engine.size());
            const auto baseline = times.find(BaselinePrefix + rest);
            if (baseline == times.end() || baseline->second.real <= 0.0 || baseline->second.cpu <= 0.0)
                continue;
            std::printf("ratio %s: %.3fx baseline (cpu %.3fx)%s\n", rest.c_str(), time.real / baseline->second.real,
                        time.cpu / baseline->second.cpu, repeated ? " medians" : "");
        }
    }

private:
    struct Times {
        double real;
        double cpu;
    };
    std::map<std::string, Times> times_;
    std::map<std::string, Times> medians_;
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
