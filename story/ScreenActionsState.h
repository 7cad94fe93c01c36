#pragma once
// A scene's state of its screen actions: the selected screen, the hit test of
// the pointer's cell against its enabled actions, and the display fields scripts
// store in saves.

#include <cstdint>
#include <string>
#include <string_view>

class DataStream;
class QuestLogic;
class SceneActionDataManager;
struct ActionScreen;
struct Q7SceneActionData;
struct ScreenAction;

class ScreenActionsState {
public:
    static constexpr uint32_t OverlayVisible = 0x4;
    static constexpr uint32_t Drawing = 0x8;
    static constexpr uint32_t DrawingStopped = 0x10;

    // The state of the scene of that name, over the actions resource of the same name.
    ScreenActionsState(SceneActionDataManager& manager, QuestLogic& quests, std::string_view scene);

    // Empty selects none. False (logged) when the data or the screen is missing.
    bool selectScreen(std::string_view name);
    // The selected screen, or null (logged when it is gone from the data).
    const ActionScreen* currentScreen();
    // The index of the enabled action of the highest order under the cell (the
    // later in name order on ties), or -1.
    int hitTest(int x, int y);
    // An action takes part while the quest object of its key has an action value
    // of 0 or above and, for "spr:" actions, while its sprite elements show.
    bool isActionEnabled(const ScreenAction& action);

    // Bytes moved, or negative; a failed read changes nothing.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    const std::string& screen() const { return screen_; }
    uint32_t flags = 0;
    int32_t cursor = 0;
    int32_t first = -1;
    int32_t second = -1;

private:
    Q7SceneActionData* data();

    SceneActionDataManager& manager_;
    QuestLogic& quests_;
    std::string scene_;
    std::string screen_;
};
