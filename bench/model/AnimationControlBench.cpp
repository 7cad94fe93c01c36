// bench/model: AnimationControl::update for N controls over one rules file of 64
// body and 64 face rules, each control's direction alternating between forward
// and back every iteration. One broad rule takes both directions, so every update
// requests the rules and scores every rule of both channels but appends nothing;
// the other rules fail only at their last attribute. The baseline scores the same
// masks from a flat array for the same states and keeps the same rule indices.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "model/Model.h"
#include "model/animation/AnimationControl.h"
#include "model/animation/AnimationCore.h"
#include "tests/support/ResourceRoot.h"
#include "tools/packwriter/AnimationWriter.h"

namespace {

constexpr int RuleCount = 64;
constexpr uint32_t AnyValue = 0xFFFFFFFFu;
using RuleMasks = std::array<uint32_t, 5>;

// Rule k < 63 takes stance stand, walking, forward or back, no action and look
// k % 3 other than middle; rule 63 takes the walker's values, either direction.
RuleMasks benchRuleMasks(int k)
{
    const uint32_t look = k == RuleCount - 1 ? 1u << LOOK_MIDDLE : (k % 2 == 0 ? 1u << LOOK_HIGH : 1u << LOOK_LOW);
    return {1u << STANCE_STAND, 1u << MOVEMENT_WALK, (1u << DIRECTION_FW) | (1u << DIRECTION_BK), 1u << ACTION_NONE,
            look};
}

struct ControlWorld : testsupport::ResourceRoot {
    ControlWorld()
    {
        root.writeRules("[pak/a#.pak]\r\n.adb >> anims\r\n.ani4 >> anims\r\n");
        packwriter::AnimRulesSpec rules;
        for (int channel : {0, 3}) {
            for (int k = 0; k < RuleCount; ++k) {
                packwriter::AnimRuleSpec rule;
                rule.masks = benchRuleMasks(k);
                packwriter::SequenceElement element;
                element.name = "walk";
                element.duration = 0.96;
                rule.elements.push_back(element);
                rules.channels[static_cast<std::size_t>(channel)].push_back(rule);
            }
        }
        packwriter::Package package;
        package.add(".adb", "", "bench", packwriter::animationRulesFile(rules));
        root.writePackage("pak/a#.pak", 0, package);
        root.initializePaths(*paths);
        packages.initialize();
        core = std::make_unique<AnimationCore>(ResourceServices{packages, clocks, progress});
    }
    ~ControlWorld() { core->release(); }

    std::unique_ptr<AnimationCore> core;
};

ControlWorld& controlWorld()
{
    static ControlWorld world;
    return world;
}

// A walker whose rules are chosen once; the broad rule is then current on both channels.
struct Walker {
    explicit Walker(AnimationCore& core) : model("bench"), control(&model)
    {
        model.animation.setCore(core);
        control.setRules("bench");
        control.setActive(true);
        control.state.setMovement(MOVEMENT_WALK);
        control.state.set(ATTRIBUTE_DIRECTION, DIRECTION_FW);
        control.ruleIndex = {RuleCount - 1, AnimationControl::ResetRule, AnimationControl::ResetRule, RuleCount - 1,
                             AnimationControl::ResetRule};
    }

    Model model;
    AnimationControl control;
};

void Engine_AnimationControl(benchmark::State& state)
{
    ControlWorld& world = controlWorld();
    std::vector<std::unique_ptr<Walker>> walkers;
    for (int64_t i = 0; i < state.range(0); ++i)
        walkers.push_back(std::make_unique<Walker>(*world.core));
    int32_t direction = DIRECTION_FW;
    for (auto _ : state) {
        direction = direction == DIRECTION_FW ? DIRECTION_BK : DIRECTION_FW;
        for (auto& walker : walkers) {
            walker->control.state.set(ATTRIBUTE_DIRECTION, direction);
            benchmark::DoNotOptimize(walker->control.update());
        }
    }
    if (walkers.front()->control.ruleIndex[0] != RuleCount - 1 ||
        !walkers.front()->model.animation.body.instances.empty())
        state.SkipWithError("the controls chose another rule or appended");
}

// The same states scored from flat masks: the best score's first rule per channel.
struct FlatControl {
    std::array<int32_t, 5> state{STANCE_STAND, MOVEMENT_WALK, DIRECTION_FW, ACTION_NONE, LOOK_MIDDLE};
    bool changed = false;
    std::array<int32_t, 2> chosen{RuleCount - 1, RuleCount - 1};
};

int32_t flatScore(const std::array<int32_t, 5>& state, const RuleMasks& masks)
{
    int32_t score = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        const uint32_t bit = 1u << state[i];
        if (!(masks[i] & bit))
            return -1;
        score += masks[i] == bit ? 10 : 1;
    }
    return score;
}

void Baseline_AnimationControl(benchmark::State& state)
{
    std::array<std::vector<RuleMasks>, 2> channels;
    for (auto& channel : channels)
        for (int k = 0; k < RuleCount; ++k)
            channel.push_back(benchRuleMasks(k));
    std::vector<FlatControl> controls(static_cast<std::size_t>(state.range(0)));
    int32_t direction = DIRECTION_FW;
    for (auto _ : state) {
        direction = direction == DIRECTION_FW ? DIRECTION_BK : DIRECTION_FW;
        for (FlatControl& control : controls) {
            control.changed = control.state[2] != direction;
            control.state[2] = direction;
            if (!control.changed)
                continue;
            for (std::size_t c = 0; c < 2; ++c) {
                int32_t best = 0;
                int32_t choice = -1;
                for (int32_t k = 0; k < RuleCount; ++k) {
                    const int32_t score = flatScore(control.state, channels[c][static_cast<std::size_t>(k)]);
                    if (score > best) {
                        best = score;
                        choice = k;
                    }
                }
                control.chosen[c] = choice;
            }
            benchmark::DoNotOptimize(control.chosen);
        }
    }
}

void controlCounts(benchmark::internal::Benchmark* b)
{
    for (int count : {16, 64, 256})
        b->Arg(count);
}

} // namespace

BENCHMARK(Engine_AnimationControl)->Apply(controlCounts);
BENCHMARK(Baseline_AnimationControl)->Apply(controlCounts);
