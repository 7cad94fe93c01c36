/*
 * Binds screen actions to Lua: scripts list, add, rename and delete screens and their actions,
 * edit an action's fields and control the drawing overlay. A handler finds its target again at the
 * time of the call, going from the game core to the scene's data or the selected screen, and from
 * there to an action by name. The script object keeps just the name of the current layer, because
 * edits move records within their vectors. A script therefore needs a loaded scene, then a
 * selected screen, then a layer. Edits keep the lists sorted by name, as the lookups bisect them.
 */
#include "story/ScreenActionScript.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/Logger.h"
#include "script/bind/Bind.h"
#include "story/SceneActionData.h"
#include "story/ScreenActionsState.h"

namespace {

using Self = ScreenActionScript;

constexpr const char* NoScreen = "Can't access to current screen: Select screen first";
constexpr const char* NoAction = "Select action first";

Logger& log() { return engineLog(); }
GameCore& core() { return GameCore::instance(); }

// Names are stored cut to MaxName, so a wanted name must be cut the same way to match. Of a
// 130-character name the first 127 count, and two names that differ only after that are the same
// name here.
std::string cutActionName(const std::string& name) { return name.substr(0, ScreenAction::MaxName); }

template <class T>
auto byName(std::vector<T>& list, const std::string& name)
{
    // Gives the record's place or, when the name is missing, the place where it belongs: in "a",
    // "c" a search for "b" gives the place of "c". The list must already be sorted by name.
    return std::lower_bound(list.begin(), list.end(), name,
                            [](const T& item, const std::string& wanted) { return item.name < wanted; });
}

template <class T>
T* findNamed(std::vector<T>& list, const std::string& name)
{
    auto place = byName(list, name);
    // The pointer leads into the vector, so it must not be used after an insert or erase on the
    // same list.
    return place != list.end() && place->name == name ? &*place : nullptr;
}

// Moves the record to its sorted place under the new name.
template <class T>
void rename(std::vector<T>& list, const std::string& from, const std::string& to)
{
    // The old name must be in the list and the new one must not: the place found is used without a
    // check, and the callers test both beforehand.
    auto place = byName(list, from);
    T record = std::move(*place);
    list.erase(place);
    record.name = to;
    // Searched again after the erase, because the old place no longer counts. Renaming "a" to "d"
    // in "a", "b", "c" leaves "b", "c" and inserts at the end.
    list.insert(byName(list, to), std::move(record));
}

// The selected screen of the current scene; null, logged with `message`, when none.
ActionScreen* selectedScreen(const char* message = NoScreen)
{
    // A missing state and a state without a selected screen are treated alike: both give null and
    // the same message.
    ScreenActionsState* state = core().screenActions();
    ActionScreen* screen = state ? state->currentScreen() : nullptr;
    if (!screen)
        log().error("%s", message);
    return screen;
}

// The current layer's action on the selected screen; null when none, logged.
ScreenAction* currentAction(Self& self)
{
    ActionScreen* screen = selectedScreen();
    if (!screen)
        return nullptr;
    // The layer was cut when it was set, so it is used as it stands. Setting it does not check
    // that such an action exists, so the search can fail even with a layer chosen.
    ScreenAction* action = findNamed(screen->actions, self.layer);
    if (!action)
        log().error("%s", NoAction);
    return action;
}

// The named action of the selected screen; null when none, logged.
ScreenAction* namedAction(const std::string& name)
{
    ActionScreen* screen = selectedScreen();
    if (!screen)
        return nullptr;
    // Searches with the cut name, but the message below shows the name as the script gave it.
    ScreenAction* action = findNamed(screen->actions, cutActionName(name));
    if (!action)
        log().error("Can't find action [%s]", name.c_str());
    return action;
}

// The index-th (from 1) action in the given order of indices, or the failure text.
std::string actionName(int index, bool byOrder)
{
    ActionScreen* screen = selectedScreen();
    if (!screen)
        return "INVALID";
    const int count = static_cast<int>(screen->actions.size());
    // Scripts count from 1, so an empty screen has no valid index. The failure comes back as a
    // text in place of a name, and a script has to compare against it.
    if (index < 1 || index > count) {
        log().error("Invalid action index %i (1..%i)", index, count);
        return "INVALID_INDEX";
    }
    // Sorts indices and leaves the actions alone, since the list itself must stay in name order
    // for the lookups. Actions "a", "b", "c" with orders 5, 9, 5 give the indices 1, 0, 2, so
    // index 1 names "b" and index 2 names "a".
    std::vector<std::size_t> order(screen->actions.size());
    std::iota(order.begin(), order.end(), 0);
    if (byOrder) {
        // Highest order first; equal orders keep name order.
        std::stable_sort(order.begin(), order.end(), [screen](std::size_t a, std::size_t b) {
            return screen->actions[a].order > screen->actions[b].order;
        });
    }
    return screen->actions[order[static_cast<std::size_t>(index - 1)]].name;
}

// The current scene's screens; null, logged with `message`, without them.
Q7SceneActionData* screens(const char* message)
{
    Q7SceneActionData* data = core().sceneActionData();
    if (!data)
        log().error("%s", message);
    return data;
}

float screenPosition(int index, int axis)
{
    // Failures here are not logged. They return 0, which a script cannot tell from a sprite that
    // really stands at 0.
    Q7SceneActionData* data = core().sceneActionData();
    if (!data || index < 1 || index > static_cast<int>(data->screens.size()))
        return 0.0f;
    // The sprite is looked up by the screen's own name, so a screen has a position only while a
    // sprite of that name can be found.
    GameObject* sprite =
        core().findSprite(data->screens[static_cast<std::size_t>(index - 1)].name.c_str(), true).get();
    Matrix43 world;
    if (!sprite || !sprite->worldMatrix(world))
        return 0.0f;
    return axis == 0 ? world.rows[3].x : world.rows[3].y;
}

bool setHidden(ScreenAction& action, bool visible)
{
    // The flag means hidden, so showing clears the bit and hiding sets it; the other bits stay.
    // Flags of 3 become 2 when shown. The constant true lets a caller return this call as its own
    // success.
    action.flags = visible ? (action.flags & ~ScreenAction::Hidden) : (action.flags | ScreenAction::Hidden);
    return true;
}

void registerScreens(bind::Class<Self>& cls)
{
    cls.property(
        "screen",
        [](const Self&) {
            // Without a state the property reads as an empty name, the same as with nothing
            // selected.
            ScreenActionsState* state = core().screenActions();
            return state ? state->screen() : std::string();
        },
        [](Self&, const std::string& name) { core().selectActionsScreen(name.c_str()); });
    cls.method("classof", [](Self&) { return std::string("ScreenActions"); })
        .method("visible", [](Self&, bool on) { return core().showActionsScreen(on); })
        .method("screen_count",
                [](Self&) {
                    Q7SceneActionData* data = core().sceneActionData();
                    // -1 means no scene data, as opposed to 0 for a scene that has no screens.
                    return data ? static_cast<int>(data->screens.size()) : -1;
                })
        .method("screen_name",
                [](Self&, int index) -> std::string {
                    Q7SceneActionData* data = screens("s_getScreenName:Can't operate with screens: load scene first");
                    if (!data)
                        return "INVALID";
                    if (index < 1 || index > static_cast<int>(data->screens.size())) {
                        log().error("Fail get screen name: Invalid screen index %i", index);
                        return "INVALID_INDEX";
                    }
                    return data->screens[static_cast<std::size_t>(index - 1)].name;
                })
        .method("screen_test",
                [](Self&, const std::string& name) {
                    // A plain query: a missing scene answers false and, unlike in the editing
                    // methods, logs nothing.
                    Q7SceneActionData* data = core().sceneActionData();
                    return data && data->findScreen(cutActionName(name)) != nullptr;
                })
        .method("screen_rename",
                [](Self&, const std::string& newName) {
                    Q7SceneActionData* data = screens("s_changeScreenName:Can't operate with screens: load scene first");
                    if (!data)
                        return false;
                    ScreenActionsState* state = core().screenActions();
                    // Besides an empty selection this catches a selected name that is no longer in
                    // the list, which rename() could not handle.
                    if (state->screen().empty() || !findNamed(data->screens, state->screen()))
                        return log().error("s_changeScreenName: Can't rename screen: Select screen first");
                    const std::string to = cutActionName(newName);
                    // Must come before the test for a used name, which would find the screen
                    // itself and refuse. It compares the cut name, so a long name whose first 127
                    // characters equal the present one also counts as no change.
                    if (to == state->screen())
                        return true;
                    if (findNamed(data->screens, to))
                        return log().error("can't rename screen: name already used");
                    rename(data->screens, state->screen(), to);
                    // The selection is kept by name and still holds the old one, so it is moved to
                    // the new name once the record carries it.
                    return state->selectScreen(to);
                })
        .method("screen_add",
                [](Self&, const std::string& name) {
                    Q7SceneActionData* data = screens("s_addScreen: Can't operate with screens: load scene first");
                    if (!data)
                        return false;
                    const std::string added = cutActionName(name);
                    if (findNamed(data->screens, added))
                        return log().error("s_addScreen: can't add new screen: name already used");
                    // Inserting at the bisected place keeps the list sorted. The new screen starts
                    // without actions and is not selected here.
                    data->screens.insert(byName(data->screens, added), ActionScreen{added, {}});
                    return true;
                })
        .method("screen_del",
                [](Self&) {
                    Q7SceneActionData* data = screens("s_delScreen: Can't operate with screens: load scene first");
                    if (!data)
                        return false;
                    ScreenActionsState* state = core().screenActions();
                    if (state->screen().empty())
                        return log().error("s_delScreen: Can't delete screen: Select screen first");
                    auto place = byName(data->screens, state->screen());
                    // A selected name that the list does not hold means selection and data
                    // disagree; nothing is erased then.
                    if (place == data->screens.end() || place->name != state->screen())
                        return log().error("PANIC: STRUCTURE BROKEN");
                    data->screens.erase(place);
                    // Clears the selection after the erase, so that it does not go on naming a
                    // deleted screen.
                    return state->selectScreen("");
                })
        .method("get_screen_x", [](Self&, int index) { return screenPosition(index, 0); })
        .method("get_screen_y", [](Self&, int index) { return screenPosition(index, 1); });
}

void registerLayers(bind::Class<Self>& cls)
{
    cls.property(
        "layer", [](const Self& self) { return self.layer; },
        [](Self& self, const std::string& name) {
            ScreenActionsState* state = core().screenActions();
            const std::string to = cutActionName(name);
            // The state is only needed for the message, so a layer can be set without one.
            log().info("Select screen %s action from %s to %s", state ? state->screen().c_str() : "",
                       self.layer.c_str(), to.c_str());
            // Any name is accepted, an empty one too. Whether the selected screen has such an
            // action shows when a later call looks it up.
            self.layer = to;
        });
    cls.property(
        "visible",
        [](const Self& self) {
            // Reads without logging. False stands for a hidden action as well as for a missing
            // screen or action.
            ScreenActionsState* state = core().screenActions();
            ActionScreen* screen = state ? state->currentScreen() : nullptr;
            const ScreenAction* action = screen ? findNamed(screen->actions, self.layer) : nullptr;
            return action && !(action->flags & ScreenAction::Hidden);
        },
        [](Self& self, bool visible) {
            // Tested first to give a message of its own; currentAction() would report an empty
            // layer in general terms. The cast drops the logger's result, as a setter returns
            // nothing.
            if (self.layer.empty())
                return static_cast<void>(log().error("To change action visibility select action first"));
            if (ScreenAction* action = currentAction(self)) {
                setHidden(*action, visible);
                log().info("%s screen action grid [%s]", visible ? "Show" : "Hide", action->name.c_str());
            }
        });
    cls.method("layer_count",
               [](Self&) {
                   ScreenActionsState* state = core().screenActions();
                   ActionScreen* screen = state ? state->currentScreen() : nullptr;
                   // As with the screens, -1 means that no screen is selected and 0 that the
                   // selected one is empty.
                   return screen ? static_cast<int>(screen->actions.size()) : -1;
               })
        .method("layer_name", [](Self&, int index) { return actionName(index, false); })
        .method("layer_sorted_name", [](Self&, int index) { return actionName(index, true); })
        .method("layer_test",
                [](Self&, const std::string& name) {
                    ScreenActionsState* state = core().screenActions();
                    ActionScreen* screen = state ? state->currentScreen() : nullptr;
                    return screen && findNamed(screen->actions, cutActionName(name)) != nullptr;
                })
        .method("layer_rename",
                [](Self& self, const std::string& newName) {
                    ActionScreen* screen = selectedScreen();
                    if (!screen)
                        return false;
                    // Ensures that the old name is in the list, which rename() relies on.
                    if (!findNamed(screen->actions, self.layer))
                        return log().error("s_changeActionName: Can't get current action data");
                    const std::string to = cutActionName(newName);
                    // Has to precede the test for a used name, or the action would be refused
                    // because of its own name.
                    if (to == self.layer)
                        return true;
                    if (findNamed(screen->actions, to))
                        return log().error("Can't rename action [%s] to [%s]: Name already used", self.layer.c_str(),
                                           to.c_str());
                    rename(screen->actions, self.layer, to);
                    // Follows the rename, which receives the layer by reference as the old name.
                    // Without this line the layer would name an action that no longer exists.
                    self.layer = to;
                    return true;
                })
        .method("layer_add",
                [](Self&, const std::string& name) {
                    ActionScreen* screen = selectedScreen("s_addAction: Can't access to current screen: Select screen first");
                    if (!screen)
                        return false;
                    const std::string added = cutActionName(name);
                    if (findNamed(screen->actions, added))
                        return log().error("s_addAction: Can't add action [%s]: Name already used", added.c_str());
                    // Taken before the insert, so the first action gets palette entry 0 and the
                    // seventeenth gets it again. The new action keeps the default order 0, and the
                    // current layer does not change.
                    const int index = static_cast<int>(screen->actions.size());
                    screen->actions.insert(byName(screen->actions, added), ScreenAction::make(added, index));
                    return true;
                })
        .method("layer_del", [](Self& self) {
            ActionScreen* screen = selectedScreen("s_delAction: Can't delete action: Select screen first");
            if (!screen)
                return false;
            if (self.layer.empty())
                return log().error("s_delAction: select action before delete");
            // Searches for the place itself because the erase needs an iterator, and confirms the
            // name, since a missing one yields a neighbour or the end.
            auto place = byName(screen->actions, self.layer);
            if (place == screen->actions.end() || place->name != self.layer)
                return log().error("s_delAction: current action NOT FOUND");
            screen->actions.erase(place);
            // Cleared only after the erase. A second delete then stops at the test for an empty
            // layer.
            self.layer.clear();
            return true;
        });
}

void registerActionFields(bind::Class<Self>& cls)
{
    cls.method("layer_getOrder",
               [](Self& self) {
                   ScreenAction* action = currentAction(self);
                   // The getters for the current layer return -1 on failure, while the getters
                   // that take an action's name return 0.
                   return action ? action->order : -1;
               })
        .method("layer_setOrder",
                [](Self& self, int order) {
                    if (order < 0)
                        return log().error("Can't set negative action order value");
                    ScreenAction* action = currentAction(self);
                    if (!action)
                        return false;
                    // Setting the present order again succeeds. Without this test the loop below
                    // would meet the action itself and report its order as taken.
                    if (action->order == order)
                        return true;
                    // The screen cannot be null here, because the action was just found on it.
                    for (const ScreenAction& other : selectedScreen()->actions) {
                        if (other.order == order)
                            return log().error("Can't set action [%s] order to [%i], already used by action [%s]",
                                               action->name.c_str(), order, other.name.c_str());
                    }
                    action->order = order;
                    return true;
                })
        .method("get_layer_order",
                [](Self&, const std::string& name) {
                    ScreenAction* action = namedAction(name);
                    return action ? action->order : 0;
                })
        .method("set_layer_order",
                [](Self&, const std::string& name, int order) {
                    ScreenAction* action = namedAction(name);
                    // Stores the value as given, without the sign and duplicate tests of
                    // layer_setOrder, so two actions can share an order; the sorted list then
                    // keeps them in name order. The comma expression assigns first and then yields
                    // true.
                    return action ? (action->order = order, true) : false;
                })
        .method("layer_getX",
                [](Self& self) {
                    ScreenAction* action = currentAction(self);
                    return action ? action->helpX : -1;
                })
        .method("layer_getY",
                [](Self& self) {
                    ScreenAction* action = currentAction(self);
                    return action ? action->helpY : -1;
                })
        .method("layer_setXY",
                [](Self& self, int x, int y) {
                    if (x < 0 || x > 1024 || y < 0 || y > 1024)
                        return log().error("s_setActionHelpXY: Invalid x,y values: Out of bounds");
                    ScreenAction* action = currentAction(self);
                    return action ? (action->helpX = x, action->helpY = y, true) : false;
                })
        .method("get_layer_x",
                [](Self&, const std::string& name) {
                    ScreenAction* action = namedAction(name);
                    return action ? action->helpX : 0;
                })
        .method("get_layer_y",
                [](Self&, const std::string& name) {
                    ScreenAction* action = namedAction(name);
                    return action ? action->helpY : 0;
                })
        .method("layer_set",
                [](Self& self, int x, int y, bool on) {
                    // setCell() ignores a cell outside the grid without a word; testing here lets
                    // the script get a message and false. Valid cells run from 0, 0 to 255, 191.
                    if (x < 0 || x >= ScreenAction::Columns || y < 0 || y >= ScreenAction::Rows)
                        return log().error("s_setActionValue: Invalid x,y values: Out of bounds");
                    ScreenAction* action = currentAction(self);
                    return action ? (action->setCell(x, y, on), true) : false;
                })
        .method("layer_setColor",
                [](Self& self, float r, float g, float b) {
                    ScreenAction* action = currentAction(self);
                    // The channels are stored without clamping. The palette and the getters use
                    // the scale 0 to 1.
                    return action ? (action->color = {r, g, b}, true) : false;
                })
        .method("get_layer_visible",
                [](Self&, const std::string& name) {
                    ScreenAction* action = namedAction(name);
                    // A missing action is logged and reads as not visible, the same answer as for
                    // a hidden one.
                    return action && !(action->flags & ScreenAction::Hidden);
                })
        .method("set_layer_visible", [](Self&, const std::string& name, bool visible) {
            ScreenAction* action = namedAction(name);
            return action && setHidden(*action, visible);
        });
    // Both name lists follow the channel order of the colour array, red, green, blue, because one
    // index serves all three.
    const char* const own[] = {"layer_getColorR", "layer_getColorG", "layer_getColorB"};
    const char* const named[] = {"get_layer_colorR", "get_layer_colorG", "get_layer_colorB"};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        // The channel is captured by value: the handler runs long after the loop variable is gone.
        cls.method(own[channel], [channel](Self& self) {
            ScreenAction* action = currentAction(self);
            return action ? action->color[channel] : -1.0f;
        });
        cls.method(named[channel], [channel](Self&, const std::string& name) {
            ScreenAction* action = namedAction(name);
            return action ? action->color[channel] : 0.0f;
        });
    }
}

void registerDisplay(bind::Class<Self>& cls)
{
    // Shifts the core's result to the counting from 1 that scripts use here, so 0 from the core
    // arrives as 1.
    cls.method("test", [](Self&) { return core().hitTestScreenAction() + 1; })
        .method("beginDraw", [](Self&, bool begin) { return core().beginActionDraw(begin); })
        .method("endDraw", [](Self&) { return core().finishActionDraw(); })
        .method("setCursor", [](Self&, int value) { return core().setScreenCursor(value); })
        .method("export", [](Self&) {
            // Only logs the request and reports false; no data is written from here.
            log().info("Export scene actions");
            return false;
        });
}

} // namespace

void registerScreenActionScript(lua_State* state, ScreenActionScript& actions)
{
    // The class name is the same text that "classof" returns to scripts. The four calls below add
    // to this one class.
    bind::Class<Self> cls(state, "ScreenActions");
    registerScreens(cls);
    registerLayers(cls);
    registerActionFields(cls);
    registerDisplay(cls);
    // "visible" is both the overlay method and the current layer's property; on
    // read the property wins, so scripts reach the method through the class:
    // ScreenActions.visible(actions, true).
    bind::setGlobal(state, "actions", &actions);
}
