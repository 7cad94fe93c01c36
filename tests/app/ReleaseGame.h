#pragma once
// Ends a game started inside the test program so that the next start, or a
// test that works on the game core without starting it, begins from the
// core's defaults rather than from what this game left behind.

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "render/RenderCore.h"
#include "render/VideoDevice.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "stillframe/StillFrameSystem.h"
#include "stillframe/UnicodeInputBox.h"

namespace apptest {

// Releases the game's cores and gives system initialisation OpenGL back. An
// edit of the still frames' text box that still runs is cancelled first: the
// box outlives the game and would take every key of the next one. A
// start begins from the settings in force and the adapter's flags (details 0
// or the fixed-pipeline flag would keep it on the fixed path), so they go back
// to their defaults; so do the exit code, the game state (an ended game's
// error would hold every later state change), the pause, the view and the
// camera mode the game's scripts or the test set, which no start resets.
inline void releaseGame()
{
    GameCore& core = GameCore::instance();
    UnicodeInputBox& box = core.render().stillFrames().inputBox();
    if (box.enabled())
        box.cancel();
    core.release();
    core.setGraphicsApi({});
    core.video().settingsInForce() = VideoSettings{};
    core.video().device().flags = AdapterFlags{};
    core.exitCode() = -1;
    core.gameState() = 0;
    core.stateFlags() = 0;
    core.clocks().game.paused = false;
    core.cameraMode() = 0;
    core.setCameraMask("auto");
}

} // namespace apptest
