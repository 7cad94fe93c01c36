// Animation control rules (".adb"): read whole or refused; rules that read write
// the same bytes back, and every rule of every channel is scored against a state
// taken from the input's first bytes, as the control scores them.

#include "fuzz/FuzzSupport.h"
#include "model/animation/AnimCtrlRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    AnimCtrlRulesData rules;
    fuzzsupport::checkRoundTrip(
        data, size, [&rules](DataStream& stream) { return rules.read(stream); },
        [&rules](DataStream& stream) { return rules.write(stream); }, "animation rules");
    int32_t state[5] = {};
    for (std::size_t i = 0; i < 5 && i < size; ++i)
        state[i] = static_cast<int8_t>(data[i]) % 24;
    for (const auto& channel : rules.channels) {
        for (const AnimCtrlRule& rule : channel) {
            const int32_t score = matchAnimCtrlRule(state[0], state[1], state[2], state[3], state[4], rule);
            fuzzsupport::require(score == -1 || (score >= 5 && score <= 50), "rule score");
        }
    }
    fuzzsupport::endInput();
    return 0;
}
