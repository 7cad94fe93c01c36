// bench/render: a frame's queue build of one group, as the model context fills
// it: four runs of 1,000 items, each run of one depth.
//   QueueRunsAtDepths: the runs at four depths, each after the shallower ones,
//   against the same runs at one depth, each before the others (goal: at most
//   1.5x; a run added item by item at the end of the group would move the
//   run's items at each insert).

#include <benchmark/benchmark.h>

#include <vector>

#include "render/RenderContext.h"

namespace {

constexpr int Runs = 4;
constexpr int RunLength = 1000;

void queueRuns(benchmark::State& state, bool depthPerRun)
{
    RenderQueue queue;
    std::vector<std::vector<RenderQueueItem>> runs(Runs);
    for (int r = 0; r < Runs; ++r) {
        for (int i = 0; i < RunLength; ++i)
            runs[static_cast<std::size_t>(r)].push_back(
                RenderQueueItem{nullptr, depthPerRun ? static_cast<float>(r + 1) : 1.0f, nullptr, i});
    }
    for (auto _ : state) {
        queue.empty();
        for (const auto& run : runs)
            queue.addRun(7, run);
        benchmark::DoNotOptimize(queue.groups().front().count);
    }
}

void Engine_QueueRunsAtDepths(benchmark::State& state)
{
    queueRuns(state, true);
}
void Baseline_QueueRunsAtDepths(benchmark::State& state)
{
    queueRuns(state, false);
}

} // namespace

BENCHMARK(Engine_QueueRunsAtDepths)->Unit(benchmark::kMicrosecond);
BENCHMARK(Baseline_QueueRunsAtDepths)->Unit(benchmark::kMicrosecond);
