/*
 * Finds the action under a cell of the selected screen and carries the selection and display
 * fields through a stream. The selection is kept as a name: a query goes through data() to the
 * scene's resource entry and looks the screen up again, so no screen pointer is held between
 * calls. A hit then depends on the action's cell, its order, the quest state of its key and, for
 * "spr:" names, the elements of a sprite.
 */
#include "story/ScreenActionsState.h"

#include "core/Logger.h"
#include "story/QuestData.h"
#include "story/QuestLogic.h"
#include "scene/Sprite.h"
#include "story/SceneActionData.h"

ScreenActionsState::ScreenActionsState(SceneActionDataManager& manager, QuestLogic& quests, Scene& scene)
    : manager_(manager), quests_(quests), scene_(scene), item_(std::string_view(scene.name()).substr(0, ScreenAction::MaxName))
{
    // A scene without fixed screens has no screens file: that is no fault. An
    // entry that is unusable although its file is there is reported.
    if (manager_.request(item_.c_str(), false).entry.has(ResourceEntryBase::unavailable) &&
        manager_.hasFile(item_.c_str()))
        engineLog().error("Can't create screen actions resources [%s]", item_.c_str());
}

bool ScreenActionsState::load()
{
    // Asked first because data() logs an error when nothing loads, and a scene without screens
    // must stay quiet.
    if (!manager_.hasFile(item_.c_str()))
        return false;
    return data() != nullptr;
}

Q7SceneActionData* ScreenActionsState::data()
{
    // The entry is requested anew on each call and its header loaded while the flag is not set;
    // the entry keeps ownership of the returned data.
    auto& entry = manager_.request(item_.c_str(), false).entry;
    if (!entry.has(ResourceEntryBase::headerLoaded))
        entry.loadHeader();
    if (!entry.data)
        engineLog().error("Can't load screen data source");
    return entry.data.get();
}

bool ScreenActionsState::selectScreen(std::string_view name)
{
    if (name.empty()) {
        screen_.clear();
        return true;
    }
    const Q7SceneActionData* screens = data();
    if (!screens)
        return false;
    // The name is cut to MaxName before the lookup, and screen_ changes only after it succeeds, so
    // a failed selection keeps the previous one.
    const std::string key(name.substr(0, ScreenAction::MaxName));
    if (!screens->findScreen(key))
        return engineLog().error("Can't select screen [%s]: screen with specified name NOT exist", key.c_str());
    screen_ = key;
    return true;
}

ActionScreen* ScreenActionsState::currentScreen()
{
    if (screen_.empty())
        return nullptr;
    Q7SceneActionData* screens = data();
    if (!screens)
        return nullptr;
    ActionScreen* screen = screens->findScreen(screen_);
    if (!screen)
        engineLog().error("Current selected screen is invalid: Maybe screens structure changed?");
    return screen;
}

int ScreenActionsState::hitTest(int x, int y)
{
    const ActionScreen* screen = currentScreen();
    if (!screen)
        return -1;
    int32_t bestOrder = -1;
    int result = -1;
    for (std::size_t n = 0; n < screen->actions.size(); ++n) {
        const ScreenAction& action = screen->actions[n];
        // The enabled check comes last, so quests and sprites are asked only about actions that
        // could win. With orders 2, 5, 5, 3 under the cell, all enabled, the result is index 2:
        // the second 5 replaces the first, and 3 is below it.
        if (action.cell(x, y) && (bestOrder < 0 || action.order >= bestOrder) && isActionEnabled(action)) {
            bestOrder = action.order;
            result = static_cast<int>(n);
        }
    }
    return result;
}

bool ScreenActionsState::isActionEnabled(const ScreenAction& action)
{
    // "spr:door=open" splits into the key "door" and the element "open"; the quest object asked
    // about is "door". A colon or equals sign in first place does not split.
    std::string_view key = action.name;
    const std::size_t colon = key.find(':');
    if (colon != std::string_view::npos && colon > 0)
        key = key.substr(colon + 1);
    std::string_view element;
    const std::size_t equals = key.find('=');
    if (equals != std::string_view::npos && equals > 0) {
        element = key.substr(equals + 1);
        key = key.substr(0, equals);
    }
    if (quests_.objectState(quests_.context().name, key).action < 0)
        return false;
    return !action.name.starts_with("spr:") || spriteShows(action, key, !element.empty());
}

bool ScreenActionsState::spriteShows(const ScreenAction& action, std::string_view key, bool oneElement)
{
    const auto* sprite = dynamic_cast<const Sprite*>(scene_.findSprite(screen_).get());
    if (!sprite)
        return false;
    // "spr:name=value" follows exactly that element.
    if (oneElement) {
        // Dropping the four characters of "spr:" leaves "door=open", the full element name, which
        // key no longer holds.
        const std::string_view linked = std::string_view(action.name).substr(4);
        const int element = sprite->findElement(linked);
        if (element < 0)
            return engineLog().error("Expected full 1:1 linked sprite [%s] for layer [%s]", std::string(linked).c_str(),
                                     action.name.c_str());
        return sprite->isElementVisibleAt(element);
    }
    // "spr:name" follows the element "name", or else any of "name=...".
    const int element = sprite->findElement(key);
    if (element >= 0)
        return sprite->isElementVisibleAt(element);
    const std::string prefix = std::string(key) + "=";
    const int visible = sprite->isElementVisible(prefix);
    if (visible < 0)
        return engineLog().error("Expected 1:N linked sprite with name [%s???]", prefix.c_str());
    return visible > 0;
}

int ScreenActionsState::write(DataStream& stream) const
{
    questio::Cursor out(stream);
    static_cast<void>(out.step(streamio::writeString16(stream, screen_)) && out.put(flags) && out.put(cursor) &&
                      out.put(second) && out.put(first));
    return out.status();
}

int ScreenActionsState::read(DataStream& stream)
{
    questio::Cursor in(stream);
    std::string name;
    uint32_t readFlags = 0;
    int32_t readCursor = 0;
    int32_t readSecond = 0;
    int32_t readFirst = 0;
    if (!in.step(streamio::readString16(stream, name, ScreenAction::MaxName)) || !in.value(readFlags) ||
        !in.value(readCursor) || !in.value(readSecond) || !in.value(readFirst))
        return in.status();
    // Nothing is assigned until all five values have been read, so a short stream leaves the state
    // whole. The order, with second before first, must match write().
    screen_ = std::move(name);
    flags = readFlags;
    cursor = readCursor;
    second = readSecond;
    first = readFirst;
    return in.status();
}
