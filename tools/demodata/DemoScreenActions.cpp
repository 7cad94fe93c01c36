// The scene's screen actions: one screen named like the scene with one
// action, "box", over the top-left corner of the screen.

#include <utility>
#include <vector>

#include "tools/demodata/DemoData.h"
#include "tools/demodata/DemoScene.h"
#include "tools/packwriter/ActionsWriter.h"

namespace demodata {

std::vector<File> screenActionFiles()
{
    // Cells of 4 x 4 screen pixels: 256 x 192 pixels from the top-left corner.
    packwriter::ScreenActionSpec box;
    box.name = "box";
    box.order = 1;
    box.helpX = 128;
    box.helpY = 96;
    box.color = {0.92f, 0.1f, 0.16f};
    for (int x = 0; x < 64; ++x) {
        for (int y = 0; y < 48; ++y)
            box.cells.emplace_back(x, y);
    }
    const std::string scene = SceneName;
    return {{scene + ".as", packwriter::actionsFile({{scene, {box}, {}}})}};
}

} // namespace demodata
