// INI files (game.ini, user.ini, setup.ini): parsed as the player's layer, written
// back as the game writes setup.ini, and read again: the values and their comments
// must come back. Categories and keys without a value are not written, by design.
// The file is then taken as the game's configuration by the readers of its
// sections, and a camera runs a few frames under it.

#include <string>

#include "character/PathfindConfig.h"
#include "character/TeleportPointList.h"
#include "core/GameCore.h"
#include "core/IniFile.h"
#include "fuzz/CameraScene.h"
#include "fuzz/FuzzSupport.h"
#include "scene/Scene.h"
#include "scene/camera/CameraConfig.h"
#include "sound/SoundCore.h"
#include "tests/support/TempDir.h"

namespace {

// Every category's comment and every key with a value, its value and its comment.
std::string valuesOf(const IniFile& ini)
{
    std::string out;
    for (const IniCategory& category : ini.categories()) {
        std::string keys;
        for (const IniVariable& variable : category.variables()) {
            if (variable.hasValue())
                keys += variable.name() + '\0' + variable.value() + '\0' + variable.comment() + '\0';
        }
        if (!keys.empty())
            out += "[" + category.name() + '\0' + category.comment() + '\0' + keys;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static testsupport::TempDir dir;
    static const std::string path = dir.file("setup.ini");
    IniFile ini;
    auto input = fuzzsupport::streamOf(data, size);
    if (ini.parse(*input, false) >= 0) {
        fuzzsupport::require(ini.write(path.c_str(), 0) > 0, "INI written");
        IniFile again;
        fuzzsupport::require(again.read(path.c_str(), false) >= 0, "written INI read");
        fuzzsupport::require(valuesOf(again) == valuesOf(ini), "INI values");
        // Taken as the game's configuration by the readers of its sections.
        readCameraConfig(ini);
        readCameraClipConfig(ini);
        readCameraFov(ini, 1024, 768, true);
        readTeleportConfig(ini);
        readPathfindConfig(ini);
        readSceneGridConfig(ini);
        GameCore::instance().sound().readSettings(ini);
        fuzzsupport::withSceneCamera([](CameraCore&) {});
    }
    fuzzsupport::endInput();
    return 0;
}
