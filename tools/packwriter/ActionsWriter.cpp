#include "tools/packwriter/ActionsWriter.h"

#include <cstring>

namespace packwriter {

Bytes actionsFile(const std::vector<ActionScreenSpec>& screens)
{
    constexpr int Rows = 192;
    ByteWriter out;
    out.i32(static_cast<int32_t>(screens.size()));
    for (const ActionScreenSpec& screen : screens) {
        out.string16(screen.name);
        out.i32(screen.actionCount.value_or(static_cast<int32_t>(screen.actions.size())));
        for (const ScreenActionSpec& action : screen.actions) {
            out.string16(action.name);
            out.i32(action.order).i32(action.helpX).i32(action.helpY);
            for (float channel : action.color) {
                uint32_t bits = 0;
                static_assert(sizeof bits == sizeof channel);
                std::memcpy(&bits, &channel, sizeof bits);
                out.u32(bits);
            }
            std::vector<uint32_t> mask(256 / 32 * Rows, 0);
            for (const auto& [x, y] : action.cells)
                mask.at(static_cast<std::size_t>(x / 32 * Rows + y)) |= 1u << (x % 32);
            for (uint32_t word : mask)
                out.u32(word);
            out.u32(action.flags);
        }
    }
    return out.take();
}

} // namespace packwriter
