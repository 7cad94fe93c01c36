// The session's save files: saving, restoring, deleting, the kept picture and
// the listing of the save folder.

#include <cstring>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "input/InputCore.h"
#include "input/InputVirtualButton.h"
#include "input/ModelController.h"
#include "render/RenderCore.h"
#include "render/SystemTextures.h"
#include "render/textures/ProcScreenShot.h"
#include "script/ScriptCore.h"
#include "story/SaveGame.h"

// The cast yields null when the texture slot has no handler, or one of another type, so both cases
// take the same early exit as a target that cannot be made.
bool captureScreenShot(RenderCore& render, ImageBuffer& image, bool withOverlay)
{
    auto* target = dynamic_cast<ProcScreenShotExport*>(
        render.systemTextures()[SystemTextures::ProcSaveScreenshot].handler);
    // The target is made at the first save; without it the picture stays as
    // it was (the save then refuses it).
    if (!target || !target->makeForDraw())
        return true;
    return target->capture(image, withOverlay);
}

std::string SaveGame::saveFolder() const
{
    return GameCore::instance().paths()[PathTable::UserSaveFolder];
}

// Clears the kept picture before capturing, so a failed capture leaves no older picture behind. A
// picture kept here is the one `save` prefers; with none, `save` captures its own without the
// still frames.
bool SaveGame::buildScreenShot()
{
    screenshot_.clear();
    return captureScreenShot(GameCore::instance().render(), screenshot_, true);
}

// Collects the header and the body in memory first and hands them to `writeSaveFile` in one call
// at the end. Each earlier failure therefore returns before the save file is written.
bool SaveGame::save(const char* name, const std::u16string* title)
{
    GameCore& game = GameCore::instance();
    Logger& log = engineLog();
    resetInput();
    std::string path;
    if (!savePathOf(saveFolder(), name, path))
        return false;
    // A game without a current scene could never be loaded again.
    if (!currentScene())
        return log.error("Can't save game [%s]: no scene is loaded", path.c_str());
    SaveHeader header;
    header.storedValue = storedValue;
    header.title = title ? *title : toWide(name, gameCodePage());
    // The kept picture is copied, not moved, so it is still there for a further save.
    if (screenshot_.hasPlainPixels()) {
        ImageBuffer::copyFrom(header.screenshot, screenshot_);
    } else {
        const bool captured = steps_.capture ? steps_.capture(header.screenshot)
                                             : captureScreenShot(game.render(), header.screenshot, false);
        if (!captured)
            return false;
    }
    MemoryStream body(true);
    // A negative count is the failure mark; zero or more goes on to the file.
    const int written = steps_.writeBody ? steps_.writeBody(body) : game.save_all(body);
    if (written < 0)
        return log.error("Fail to save game data");
    // By default this is the same `checkSavedGame` that `restoreGame` uses, so saving and loading
    // judge a body by one rule. Keep the two in step when changing either.
    const SaveBodyCheck check = steps_.check ? steps_.check : [&game](MemoryStream& restored) {
        return game.checkSavedGame(restored.data(), static_cast<std::size_t>(restored.size()));
    };
    const bool saved = writeSaveFile(path, header, std::span<const uint8_t>(body.data(), body.size()), check,
                                     steps_.calls ? *steps_.calls : platform::system::systemFileCalls());
    resetInput();
    return saved;
}

// Works in two stages. Until the file has passed its checks, a failure hands the running game back
// its sound scene and ends the load. Once `load_all` has begun, a failure resets the game instead,
// because parts of it may already be replaced.
void SaveGame::restoreGame(const char* name)
{
    GameCore& game = GameCore::instance();
    Logger& log = engineLog();
    // Cleared up front so that every early return leaves the load marked as failed.
    flags &= ~LoadedBit;
    if (!(flags & QueuedCallBit))
        log.error("Load SAVED GAME NOT enabled from this execution point (called from SCENE object event handler), "
                  "use delayed call instead)");
    // Script events are processed before the events-blocked flag goes up below.
    game.scripts().engine().processEvents();
    setSoundScene(nullptr);
    setEventsBlocked(true);
    loading_ = true;
    std::string path;
    SaveHeader header;
    MemoryStream body(true);
    const SaveBodyCheck check = steps_.check ? steps_.check : [&game](MemoryStream& restored) {
        return game.checkSavedGame(restored.data(), static_cast<std::size_t>(restored.size()));
    };
    // The whole file is read and checked before the running game is touched.
    if (!savePathOf(saveFolder(), name, path) || !loadSaveFile(path, header, body, check)) {
        log.flush();
        setSoundScene(currentScene());
        endLoad();
        return;
    }
    storedValue = header.storedValue;
    log.systemInfo("----------------------------------- LOAD GAME [%s] ---------------------------------------------",
                   name);
    // `load_all` reads from the stream's position, so it is put back to the first byte whatever
    // filling and checking the body left.
    body.setPosition(0);
    if (game.load_all(body) < 0) {
        log.error("Fail to load game from file [%s]", path.c_str());
        reset();
        releaseUnusedData();
        endLoad();
        return;
    }
    log.systemInfo(
        "----------------------------------- SUCCESS LOADED GAME [%s] ---------------------------------------------",
        name);
    loading_ = false;
    // The current scene is looked up afresh, since the load may have replaced the one playing
    // before.
    setSoundScene(currentScene());
    flags |= LoadedBit;
    // Without a main controller there is no move input to drop.
    if (ModelController* controller = game.input().services().mainController())
        controller->clearMoveInput();
    // Events open again last, once the sound scene and the loaded flag are in place.
    setEventsBlocked(false);
}

bool SaveGame::deleteSave(const char* name)
{
    resetInput();
    if (!deleteSaveFile(saveFolder(), name))
        return false;
    // A scan only adds entries, so the list must be emptied first or the deleted save would stay
    // in it. When the deletion fails, the list is left as it was.
    clearSaveSlots(*saveSlots_);
    scanSaveFolder(*saveSlots_, saveFolder());
    return true;
}

// The scan's own result is dropped: a folder without saves gives an empty list, not a failure.
bool SaveGame::buildSaveSlots()
{
    engineLog().gameInfo("\n\n\n>\n>\n>\n>>>>>>>>>>>>>>>>>>>>>>>> Find save files ...");
    clearSaveSlots(*saveSlots_);
    scanSaveFolder(*saveSlots_, saveFolder());
    return true;
}
