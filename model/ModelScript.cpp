// The script class "Object" over a model.

#include "model/ModelScript.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "core/Logger.h"
#include "core/TextUtils.h"
#include "input/ModelController.h"
#include "model/Model.h"
#include "model/ModelSettings.h"
#include "model/MorphPlayer.h"
#include "model/Q7ModelDefault.h"
#include "script/bind/Bind.h"

namespace {

// Names scripts hand in are used up to this length.
constexpr std::size_t MaxObjectScriptName = 127;

// A null text becomes an empty name and a longer one is cut to its first 127 bytes, so a 130 byte
// name is looked up without its last three. The result is a copy of its own, so it does not depend
// on how long the script's string lives.
std::string objectScriptName(const char* text)
{
    return std::string(std::string_view(text ? text : "").substr(0, MaxObjectScriptName));
}

// The pointer leads into the model's data slot and is not a copy, so it must not be kept past the
// slot; the "model_name" method copies it at once. A model without a slot gives an empty text.
const char* objectDataName(const Model& model)
{
    return model.dataSlot() ? model.dataSlot()->entry.name : "";
}

// A number a script hands in for a distance or a time; a value that is not
// finite is refused, logged.
bool finiteScriptNumber(const Model& model, const char* what, float value)
{
    // NaN and both infinities fail here. Zero and negative numbers pass, so a caller that needs a
    // lower bound must test for it itself.
    if (std::isfinite(value))
        return true;
    return engineLog().error("Object [%s] %s: invalid number", model.name(), what);
}

// The index of the named element, logged under `label` when there is none.
int32_t scriptElement(const Model& model, const char* elementName, const char* label)
{
    // The name is cut before the search, so the logged name is exactly the one that was looked
    // for.
    const std::string name = objectScriptName(elementName);
    const int32_t index = model.findElement(name.c_str());
    if (index < 0)
        engineLog().error("%s: Can't find element with name [%s] in model [%s]", label, name.c_str(), model.name());
    // The negative index is handed on after the log entry, so each caller has to test it before
    // using it as a subscript.
    return index;
}

// Shared by element_show and element_hide, with and without their extra argument; `show` picks
// both the label for a missing element and the message for a found one.
bool showElement(Model& model, const char* elementName, bool show)
{
    const int32_t index = scriptElement(model, elementName, show ? "ELEMENT_SHOW" : "ELEMENT_HIDE");
    if (index >= 0)
        engineLog().info(show ? "Script call: Show element [%s] for model [%s]"
                              : "Script call: Hide element [%s] for model [%s]",
                         objectScriptName(elementName).c_str(), model.name());
    // This runs for a negative index too, so for an unknown name the script's answer is whatever
    // setElementVisible returns for that index. The info message above is left out in that case.
    return model.setElementVisible(index, show);
}

// The model data's level of detail an element shows now; null for an index
// outside the elements or without model data.
const Q7Mesh* currentLevel(const Model& model, int index)
{
    const Q7ModelDefault* data = model.modelData();
    // The index is used in two separate lists, the model data's elements and the model's own, so
    // it has to lie inside both.
    if (!data || index < 0 || static_cast<std::size_t>(index) >= data->elements.size() ||
        static_cast<std::size_t>(index) >= model.elements.size())
        return nullptr;
    // The element's level is forced into 0 to LevelCount - 1 because it subscripts `lods` next; a
    // level of -1 would read entry 0.
    const int32_t lod =
        std::clamp(model.elements[static_cast<std::size_t>(index)]->lod, 0, ModelDataElement::LevelCount - 1);
    // The mesh belongs to the model data; callers only read it at once and must not keep or delete
    // it.
    return &data->elements[static_cast<std::size_t>(index)]->lods[static_cast<std::size_t>(lod)];
}

// Gives the model the controller of that name, compared without regard to case, or takes its
// controller away for "none". Returns true once the name is known; what setController does with
// the kind is not reported back.
bool addControl(Model& model, const char* typeName)
{
    const std::string type = asciiLowerCase(objectScriptName(typeName));
    // The position in this table is the number handed to setController, so the order must not
    // change: "Boat" is lowered to "boat", found at position 2 and passed on as 2.
    static constexpr const char* Kinds[] = {"none", "character", "boat", "position"};
    const auto* found =
        std::find_if(std::begin(Kinds), std::end(Kinds), [&type](const char* kind) { return type == kind; });
    if (found == std::end(Kinds)) {
        // An empty or null name skips this first message and logs only the one below; an unknown
        // name logs both.
        if (!type.empty())
            engineLog().error("Invalid ModelControllerType map name [%s]", type.c_str());
        return engineLog().error("Unsupported controller type [%s] for object [%s]", objectScriptName(typeName).c_str(),
                                 model.name());
    }
    const auto kind = static_cast<int32_t>(found - std::begin(Kinds));
    // Kind 0 is never passed to setController: "none" releases the controller and still counts as
    // success.
    if (kind == 0)
        model.releaseController();
    else
        model.setController(kind);
    return true;
}

// The item's index by its name: a bisection of the items sorted by name (in
// byte order; the model data keeps them in its own order, which nothing
// sorts). Not found: -1 - the position in that order, logged.
int32_t actionIndex(Model& model, const char* actionName)
{
    const std::string name = objectScriptName(actionName);
    const auto& items = model.actionItems().items();
    // What is sorted is a list of indices, not the items, so the items keep their order and the
    // result is an index the other action methods accept.
    std::vector<int32_t> sorted(items.size());
    std::iota(sorted.begin(), sorted.end(), 0);
    // The sort is stable, so items of equal name stay in index order and the search below finds
    // the one with the lowest index.
    std::stable_sort(sorted.begin(), sorted.end(), [&items](int32_t a, int32_t b) {
        return items[static_cast<std::size_t>(a)].name < items[static_cast<std::size_t>(b)].name;
    });
    // Finds the first place whose name is not less than the key. This relies on the same byte
    // order as the sort above; changing one comparison without the other breaks the search.
    const auto place =
        std::lower_bound(sorted.begin(), sorted.end(), name, [&items](int32_t item, const std::string& key) {
            return items[static_cast<std::size_t>(item)].name < key;
        });
    // lower_bound also stops at a merely greater name, hence the test for equality. An empty name
    // never matches, even if an item has an empty name.
    if (!name.empty() && place != sorted.end() && items[static_cast<std::size_t>(*place)].name == name)
        return *place;
    engineLog().error("Can't find model [%s] actions with name [%s]", model.name(), name.c_str());
    // With items "use" (0) and "open" (1) the order is open, use: "open" returns 1, while "talk"
    // belongs at position 1 and returns -2. The extra -1 keeps a miss at position 0 apart from the
    // valid index 0.
    return -1 - static_cast<int32_t>(place - sorted.begin());
}

// The action item's range field of item `index`; the [action] default for an
// index outside the items.
float objectActionRange(Model& model, int index, float ModelActionItem::*field, float ModelActionConfig::*fallback)
{
    // The two member pointers choose the range, so one function serves all five; they must name
    // the same range in the item and in the configuration.
    auto& items = model.actionItems().items();
    if (index < 0 || static_cast<std::size_t>(index) >= items.size())
        return modelActionConfig().*fallback;
    return items[static_cast<std::size_t>(index)].*field;
}

// Stores any finite number in the item's field, negative ones included, without comparing it with
// the item's other ranges.
void setObjectActionRange(Model& model, int index, float value, float ModelActionItem::*field)
{
    auto& items = model.actionItems().items();
    // The index is tested first, so a bad index is ignored silently even when the number is
    // invalid as well; only a valid index with an invalid number is logged.
    if (index < 0 || static_cast<std::size_t>(index) >= items.size() ||
        !finiteScriptNumber(model, "action range", value))
        return;
    items[static_cast<std::size_t>(index)].*field = value;
}

// A bad index gives a fixed text, not an error, so a script that walks past action_count still
// receives a string.
std::string objectActionName(Model& model, int index)
{
    const auto& items = model.actionItems().items();
    if (index < 0 || static_cast<std::size_t>(index) >= items.size())
        return "INVALID INDEX";
    return items[static_cast<std::size_t>(index)].name;
}

// Only the body stack's instances are looked at; the face stack's are not reachable by this index.
// "animation_count" gives the size of the same list.
std::string objectAnimationName(const Model& model, int index)
{
    const auto& instances = model.animation.body.instances;
    if (index < 0 || static_cast<std::size_t>(index) >= instances.size())
        return "INVALID";
    return instances[static_cast<std::size_t>(index)]->name();
}

// The names come from the model data alone, so unlike currentLevel the index is not held against
// the model's own elements. Without data the answer is "NOT LOADED" whatever the index.
std::string objectElementName(const Model& model, int index)
{
    const Q7ModelDefault* data = model.modelData();
    if (!data)
        return "NOT LOADED";
    if (index < 0 || static_cast<std::size_t>(index) >= data->elements.size())
        return "INVALID INDEX";
    return data->elements[static_cast<std::size_t>(index)]->name;
}

// Counts the level the element shows now, so the number can change as its level of detail does; 0
// also stands for a bad index or absent data.
int elementTriangles(const Model& model, int index)
{
    const Q7Mesh* level = currentLevel(model, index);
    if (!level)
        return 0;
    // The sum is 64 bits wide so that adding up many ranges does not wrap before the division.
    uint64_t indices = 0;
    for (const auto& range : level->ranges)
        indices += range->header.indexCount;
    // Three indices make one triangle: ranges of 300 and 600 indices give 900 / 3 = 300. The cap
    // keeps the cast to int in range.
    return static_cast<int>(std::min<uint64_t>(indices / 3, INT32_MAX));
}

// A read-write range property of the first action item.
template <class C>
void firstActionProperty(C& cls, const char* name, float ModelActionItem::*field, float ModelActionConfig::*fallback)
{
    // The member pointers are captured by value because the functions are called long after this
    // one has returned. Both work on item 0.
    cls.property(
        name, [field, fallback](Model& self) { return objectActionRange(self, 0, field, fallback); },
        [field](Model& self, float value) { setObjectActionRange(self, 0, value, field); });
}

// The get_/set_ pair of a range of item index.
template <class C>
void indexedActionMethods(C& cls, const char* getter, const char* setter, float ModelActionItem::*field,
                          float ModelActionConfig::*fallback)
{
    // Getter and setter share `field`, so a value that was set is the one read back; `fallback`
    // matters only to the getter, for an index outside the items.
    cls.method(getter,
               [field, fallback](Model& self, int index) { return objectActionRange(self, index, field, fallback); })
        .method(setter,
                [field](Model& self, int index, float value) { setObjectActionRange(self, index, value, field); });
}

} // namespace

// The sprite, path grid and camera methods hold a reference to `services`, not a copy, and test
// the callback on each call, so one that is empty at registration and filled later is still used.
void registerObjectScript(lua_State* state, const ObjectScriptServices& services)
{
    bind::Class<Model> cls(state, "Object");
    // A name may be registered once per argument list, as with element_hide, link_object and
    // action_valid. The additional bind::Value of element_hide and element_show is accepted and
    // ignored.
    cls.method("classof", [](const Model&) { return "Object"; })
        .method("hide",
                [](Model& self, float fade) {
                    // A refused number returns before setVisible, so the model's visibility stays
                    // as it was.
                    if (!finiteScriptNumber(self, "hide", fade))
                        return false;
                    self.setVisible(false, fade);
                    return true;
                })
        .method("show",
                [](Model& self, float fade) {
                    if (!finiteScriptNumber(self, "show", fade))
                        return false;
                    self.setVisible(true, fade);
                    return true;
                })
        .method("hide_sprite",
                [&services](Model& self, const char* sprite) {
                    const std::string name = objectScriptName(sprite);
                    // Only a negative result is a failure; 0, for a model already in the sprite's
                    // list, still logs the call and returns true.
                    if (!services.hideForSprite || services.hideForSprite(self, name.c_str(), true) < 0)
                        return engineLog().error("Can't hide object [%s] for sprite [%s]: Sprite NOT found",
                                                 self.name(), name.c_str());
                    engineLog().info("Script call: Hide object [%s] for sprite [%s]", self.name(), name.c_str());
                    return true;
                })
        .method("show_sprite",
                [&services](Model& self, const char* sprite) {
                    const std::string name = objectScriptName(sprite);
                    // A missing callback is treated as -1, so it is reported just like an unknown
                    // sprite.
                    const int changed = services.hideForSprite ? services.hideForSprite(self, name.c_str(), false) : -1;
                    if (changed < 0)
                        return engineLog().error("Can't show object [%s] for sprite [%s]: Sprite NOT found",
                                                 self.name(), name.c_str());
                    // Unlike hide_sprite, this logs only when the list really changed; a model
                    // that was not in it returns true silently.
                    if (changed > 0)
                        engineLog().info("Script call: Show object [%s] for sprite [%s]", self.name(), name.c_str());
                    return true;
                })
        .method("highlight",
                [](Model& self, bool on) {
                    // Sets or clears the one bit on each element and keeps the other state bits,
                    // such as Shown.
                    for (auto& element : self.elements)
                        element->flags = on ? element->flags | elementstate::Highlighted
                                            : element->flags & ~elementstate::Highlighted;
                })
        .method("element_hide", [](Model& self, const char* name) { return showElement(self, name, false); })
        .method("element_hide",
                [](Model& self, const char* name, bind::Value) { return showElement(self, name, false); })
        .method("element_show", [](Model& self, const char* name) { return showElement(self, name, true); })
        .method("element_show",
                [](Model& self, const char* name, bind::Value) { return showElement(self, name, true); })
        .method("element_visible",
                [](Model& self, const char* name) {
                    const int32_t index = scriptElement(self, name, "ELEMENT_VISIBLE");
                    // False covers both a hidden and an unknown element; only the latter leaves a
                    // log entry.
                    return index >= 0 && static_cast<std::size_t>(index) < self.elements.size() &&
                           self.elements[static_cast<std::size_t>(index)]->has(elementstate::Shown);
                })
        .method("control", [](Model& self) { return self.controller(); })
        .method("add_control", [](Model& self, const char* type) { return addControl(self, type); })
        .method("sequence", [](Model& self, const char* text) { return self.sequence(text ? text : ""); })
        .method("face_sequence", [](Model& self, const char* text) { return self.face_sequence(text ? text : ""); })
        .method("sequence_idle", [](Model& self, const char* text) { return self.sequence_idle(text ? text : ""); })
        .method("face_sequence_idle",
                [](Model& self, const char* text) { return self.face_sequence_idle(text ? text : ""); })
        .method("voice", [](Model& self, const char* name) { return self.voice(name) > 0.0; })
        .method("test_voice", [](Model& self) { return self.isVoicePlaying(); })
        .method("stop_voice",
                [](Model& self) {
                    if (self.voicePlayer())
                        self.releaseVoice();
                })
        .method("test_open", [](Model& self) { return self.isAnimating(); })
        .method("anim_period", [](Model& self) { return self.animation.body.scheduledTime; })
        .method("anim_position", [](Model& self) { return self.animation.body.levelPosition(0); })
        .method("anim_direction", [](Model& self) { return self.animation.body.levelDirection(0); })
        .method("anim_speed", [](Model& self) { return self.animation.body.levelSpeed(0); })
        .method("teleport",
                [](Model& self, const char* waypoint, float distance) {
                    // The distance is tested first, so an invalid one never reaches
                    // Model::teleport.
                    return finiteScriptNumber(self, "teleport", distance) && self.teleport(waypoint, distance);
                })
        .property(
            "texture", [](Model& self) { return self.getTexture(); }, [](Model& self, int set) { self.texture(set); })
        .method("set_element_texture",
                [](Model& self, const char* name, int set) { return self.setElementTexture(name, set); })
        .method("unlink", [](Model& self) { return self.unlink(); })
        .method("link_object", [](Model& self, const char* parent) { return self.link_object(parent, nullptr); })
        .method("link_object",
                [](Model& self, const char* parent, const char* bone) { return self.link_object(parent, bone); })
        .property(
            "look_distance", [](Model& self) { return self.lookDistance; },
            [](Model& self, float value) {
                // A property has no result to report failure with, so a refused value is only
                // logged and the old distance stays.
                if (finiteScriptNumber(self, "look_distance", value))
                    self.lookDistance = value;
            })
        .property(
            "walk_distance", [](Model& self) { return self.walkDistance; },
            [](Model& self, float value) {
                if (finiteScriptNumber(self, "walk_distance", value))
                    self.walkDistance = value;
            })
        .method("action_count", [](Model& self) { return static_cast<int>(self.actionItems().items().size()); })
        .method("action_name", [](Model& self, int index) { return objectActionName(self, index); })
        .method("action_index", [](Model& self, const char* name) { return actionIndex(self, name); })
        .method("element_count",
                [](Model& self) {
                    // Counts the model data's elements, the same list element_name indexes, so the
                    // valid indices are 0 to this count minus 1. It is 0 while the model has no
                    // data.
                    const Q7ModelDefault* data = self.modelData();
                    return data ? static_cast<int>(data->elements.size()) : 0;
                })
        .method("element_name", [](Model& self, int index) { return objectElementName(self, index); })
        .method("element_triangles", [](Model& self, int index) { return elementTriangles(self, index); })
        .method("element_materials",
                [](Model& self, int index) {
                    const Q7Mesh* level = currentLevel(self, index);
                    // Counts the index ranges of the level shown now; two ranges with the same
                    // material would count twice.
                    return level ? static_cast<int>(level->ranges.size()) : 0;
                })
        .method("current_lightset", [](Model& self) { return std::string(self.lightSet); })
        .method("animation_count", [](Model& self) { return static_cast<int>(self.animation.body.instances.size()); })
        .method("animation_name", [](Model& self, int index) { return objectAnimationName(self, index); })
        .method("object_name", [](Model& self) { return std::string(self.name()); })
        .method("model_name", [](Model& self) { return std::string(objectDataName(self)); })
        .method("isOnPathGrid",
                [&services](Model& self) { return services.isOnPathGrid && services.isOnPathGrid(self); })
        .method("isInCameraArea",
                [&services](Model& self) { return services.isInCameraArea && services.isInCameraArea(self); });
    // From here the five ranges of an action item each get a getter and setter that take the
    // item's index.
    indexedActionMethods(cls, "get_action_distance", "set_action_distance", &ModelActionItem::maxRange3d,
                         &ModelActionConfig::maxRange3d);
    indexedActionMethods(cls, "get_action_min_distance", "set_action_min_distance", &ModelActionItem::minRange3d,
                         &ModelActionConfig::minRange3d);
    indexedActionMethods(cls, "get_action_distance2D", "set_action_distance2D", &ModelActionItem::maxRange2d,
                         &ModelActionConfig::maxRange2d);
    indexedActionMethods(cls, "get_action_min_distance2D", "set_action_min_distance2D", &ModelActionItem::minRange2d,
                         &ModelActionConfig::minRange2d);
    indexedActionMethods(cls, "get_action_size2D", "set_action_size2D", &ModelActionItem::minSize2d,
                         &ModelActionConfig::minSize2d);
    // Clears the bit that Model::updateImmediately sets and leaves the model's other flags alone.
    cls.method("stop_force_animation_update", [](Model& self) { self.flags &= ~modelflag::ForceAnimationUpdate; });
    // The same five ranges as plain properties of item 0: setting action_distance to 3 equals
    // set_action_distance(0, 3). On a model without items, reading gives the configured default
    // and writing changes nothing.
    firstActionProperty(cls, "action_distance", &ModelActionItem::maxRange3d, &ModelActionConfig::maxRange3d);
    firstActionProperty(cls, "action_min_distance", &ModelActionItem::minRange3d, &ModelActionConfig::minRange3d);
    firstActionProperty(cls, "action_distance2D", &ModelActionItem::maxRange2d, &ModelActionConfig::maxRange2d);
    firstActionProperty(cls, "action_min_distance2D", &ModelActionItem::minRange2d, &ModelActionConfig::minRange2d);
    firstActionProperty(cls, "action_size2D", &ModelActionItem::minSize2d, &ModelActionConfig::minSize2d);
    // Without an argument the question is about item 0, in line with the properties above.
    cls.method("action_valid", [](Model& self) { return self.actionItems().isValid(0); })
        .method("action_valid", [](Model& self, int index) { return self.actionItems().isValid(index); });
}
