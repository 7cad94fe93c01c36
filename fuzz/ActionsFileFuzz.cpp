// Screen-actions files (".as") of the scenes' fixed screens. A file that reads
// is used as the screens are: every screen and every action of it is found by
// its name (lookups bisect the lists), and each action's cells are hit-tested
// at its corners and help point.

#include <algorithm>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "story/SceneActionData.h"

namespace {

// The first action of that name, found as the script lookups find it.
const ScreenAction* actionNamed(const ActionScreen& screen, std::string_view name)
{
    auto place = std::lower_bound(screen.actions.begin(), screen.actions.end(), name,
                                  [](const ScreenAction& action, std::string_view key) { return action.name < key; });
    return place != screen.actions.end() && place->name == name ? &*place : nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Q7SceneActionData actions;
    auto input = fuzzsupport::streamOf(data, size);
    if (actions.read(*input) >= 0) {
        for (const ActionScreen& screen : actions.screens) {
            fuzzsupport::require(actions.findScreen(screen.name) == &screen, "screen found by its name");
            for (const ScreenAction& action : screen.actions) {
                fuzzsupport::require(actionNamed(screen, action.name) == &action, "action found by its name");
                for (const auto& [x, y] : {std::pair{0, 0}, std::pair{ScreenAction::Columns - 1, ScreenAction::Rows - 1},
                                           std::pair{action.helpX / 4, action.helpY / 4}})
                    action.cell(x, y);
            }
        }
    }
    fuzzsupport::checkRoundTrip(data, size, actions, &Q7SceneActionData::read, &Q7SceneActionData::write,
                                "actions file");
    fuzzsupport::endInput();
    return 0;
}
