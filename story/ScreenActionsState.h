#pragma once
// A scene's state of its screen actions: the selected screen, the hit test of
// the pointer's cell against its enabled actions, and the display fields scripts
// store in saves. The scene makes it, loads its data and saves it.

#include <cstdint>
#include <string>
#include <string_view>

#include "scene/Scene.h"

class DataStream;
class QuestLogic;
class SceneActionDataManager;
struct ActionScreen;
struct Q7SceneActionData;
struct ScreenAction;

class ScreenActionsState : public ScreenActionsRecord {
public:
    static constexpr uint32_t OverlayVisible = 0x4;
    static constexpr uint32_t Drawing = 0x8;
    static constexpr uint32_t DrawingStopped = 0x10;

    // The state of the scene, over the actions resource named like it.
    ScreenActionsState(SceneActionDataManager& manager, QuestLogic& quests, Scene& scene);

    // Loads the scene's screens; false when there are none (quietly when the
    // scene has no screens file, logged when its file cannot be read).
    bool load() override;
    // The scene's screens, loaded on demand; null (logged) when there are none.
    Q7SceneActionData* data();

    // Empty selects none. False (logged) when the data or the screen is missing.
    bool selectScreen(std::string_view name);
    // The selected screen, or null (logged when it is gone from the data).
    ActionScreen* currentScreen();
    // The index of the enabled action of the highest order under the cell (the
    // later in name order on ties), or -1.
    int hitTest(int x, int y);
    // An action takes part while the quest object of its key has an action value
    // of 0 or above and, for "spr:" actions, while the elements it names show on
    // the sprite named like the selected screen.
    bool isActionEnabled(const ScreenAction& action);

    // Bytes moved, or negative; a failed read changes nothing.
    int write(DataStream& stream) const override;
    int read(DataStream& stream) override;

    const std::string& screen() const { return screen_; }
    std::string_view selectedScreen() const override { return screen_; }
    Scene& scene() { return scene_; }
    uint32_t flags = 0;
    int32_t cursor = 0;
    int32_t first = -1;
    int32_t second = -1;

private:
    bool spriteShows(const ScreenAction& action, std::string_view key, bool oneElement);

    SceneActionDataManager& manager_;
    QuestLogic& quests_;
    Scene& scene_;
    std::string item_;
    std::string screen_;
};
