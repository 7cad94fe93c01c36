/*
 * Turns the same screen and action specs into either the binary file or its text source. The
 * binary form packs each action's cells into a bit mask and can store a false action count; the
 * text form draws the cells as rows of characters and stores no counts. Neither function changes
 * the specs or keeps state between calls.
 */
#include "tools/packwriter/ActionsWriter.h"

#include <cstdio>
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
                // The float's bit pattern is stored unchanged, so no rounding takes place.
                uint32_t bits = 0;
                static_assert(sizeof bits == sizeof channel);
                std::memcpy(&bits, &channel, sizeof bits);
                out.u32(bits);
            }
            // The mask is 8 columns of 192 words, each word covering 32 cells of one row, stored
            // column after column. Cell (40, 5) falls in word 1 * 192 + 5 = 197, bit 8.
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

std::string actionsSource(const std::vector<ActionScreenSpec>& screens)
{
    std::string text;
    auto line = [&text](const std::string& field, const std::string& value) {
        text += field + " " + value + "\r\n";
    };
    auto fraction = [](float value) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.6g", static_cast<double>(value));
        return std::string(buffer);
    };
    for (const ActionScreenSpec& screen : screens) {
        line("screen", screen.name);
        for (const ScreenActionSpec& action : screen.actions) {
            text += "\r\n";
            line("grid", action.name);
            line("order", std::to_string(action.order));
            line("help.x", std::to_string(action.helpX));
            line("help.y", std::to_string(action.helpY));
            line("color.r", fraction(action.color[0]));
            line("color.g", fraction(action.color[1]));
            line("color.b", fraction(action.color[2]));
            line("flags", std::to_string(action.flags));
            // Rows start from the cells, then the entries of `rows` replace whole lines or drop
            // them. If a row number is repeated, the last entry decides whether it is present.
            // Replacement text is not measured, so a row can be given a wrong length on purpose.
            std::vector<std::string> rows(192, std::string(256, '.'));
            for (const auto& [x, y] : action.cells)
                rows.at(static_cast<std::size_t>(y)).at(static_cast<std::size_t>(x)) = 'X';
            std::vector<bool> present(rows.size(), true);
            for (const auto& [y, row] : action.rows) {
                present.at(static_cast<std::size_t>(y)) = row.has_value();
                if (row)
                    rows.at(static_cast<std::size_t>(y)) = *row;
            }
            for (std::size_t y = 0; y < rows.size(); ++y) {
                char field[8];
                // At least two digits: row 7 is "d07" and row 100 is "d100".
                std::snprintf(field, sizeof field, "d%02zu", y);
                if (present[y])
                    line(field, rows[y]);
            }
        }
    }
    return text;
}

} // namespace packwriter
