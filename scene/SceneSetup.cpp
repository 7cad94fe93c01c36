// What the scene takes from the script variables: its model scales, its
// lightmap texture sets by weather and time of day, and its automatic ambient
// sounds (of the camera's sound area and of the 2D sprites' shown elements);
// and the game-level weather and light-mode commands that re-apply them.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/Random.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "input/ModelController.h"
#include "model/Model.h"
#include "scene/AmbientSound.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/SceneSky.h"
#include "scene/Sprite.h"
#include "scene/SpriteData.h"
#include "scene/WaypointData.h"
#include "script/ScriptVariable.h"
#include "script/VariablesCore.h"
#include "sound/Sound.h"
#include "sound/SoundCore.h"

namespace {

// Indexed by the numbers from currentSkyState, so the order of both tables is part of the script
// variables' path format: weather 2 is "rain" and daytime 1 is "day".
constexpr const char* SetupWeatherNames[] = {"clear", "clouds", "rain", "fog"};
constexpr const char* SetupDaytimeNames[] = {"morning", "day", "evening", "nighttime"};
// The longest variable path the ambient reader builds.
constexpr std::size_t AmbientPathLimit = 511;
// Seconds of the ambient sounds' fades.
constexpr double AmbientFade = 1.0;
// Sound flag bits of the automatic ambient sounds: made by the update, faded out by it.
constexpr int32_t AmbientMadeBit = 1 << 13;
constexpr int32_t AmbientFadingBit = 1 << 14;
constexpr const char* SoundAreaPrefix = "sound:";
// The floor heights a sound area is looked for in.
constexpr float SoundAreaBelow = -0.1f;
constexpr float SoundAreaAbove = 1000.0f;

// The node at the dotted path of the global variables, or null when the path
// does not exist; without the variables, logged.
ScriptVariable* setupVariable(const std::string& path)
{
    ScriptVariable* root = GameCore::instance().variables().globals().root();
    if (!root) {
        engineLog().error("\n\nCan't find script variable [%s.%s]", "globals", path.c_str());
        return nullptr;
    }
    return root->test(path.c_str()) ? root->get(path.c_str()) : nullptr;
}

// The current scene's sky weather and daytime (clear and day without a scene or sky).
void currentSkyState(int32_t& weather, int32_t& daytime)
{
    weather = 0;
    daytime = 1;
    const Scene* current = GameCore::instance().currentScene();
    if (const SceneSky* sky = current ? current->sky() : nullptr) {
        // The clamp keeps both numbers inside the four names of the tables above.
        weather = std::clamp(static_cast<int32_t>(sky->weather()), 0, 3);
        daytime = std::clamp(static_cast<int32_t>(sky->lightMode()), 0, 3);
    }
}

// A delay number: ',' read as '.', text that is no number as 0.
float ambientDelayNumber(std::string text)
{
    std::replace(text.begin(), text.end(), ',', '.');
    const float value = stringToFloat(text.c_str());
    // -12345 is the value taken here as "not a number", so text that spells out this very number
    // also counts as 0.
    return value == -12345.0f ? 0.0f : value;
}

// The field must have room for at least the closing zero. Longer text is cut: a field of 8 keeps 7
// bytes.
void cutInto(char* field, std::size_t size, std::string_view text)
{
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace

// Sets the scale of the models named in the scene's table. Outside the 3D camera mode the listed
// models go back to 1 instead of their table value, so this has to run again after a change of
// mode. Models missing from the table keep their scale.
void Scene::applyScaleVariables()
{
    ScriptVariable* table = setupVariable(std::string("scale.") + name());
    if (!table)
        return;
    const bool free3d = GameCore::instance().effectiveCameraMode() == cameramode::Mode3d;
    for (std::size_t i = 0; i < table->childCount(); ++i) {
        const ScriptVariable& child = table->child(i);
        const float value = free3d ? child.asFloat() : 1.0f;
        GameObject* object = findModel(asciiLowerCase(child.name())).get();
        auto* model = object && object->kind() == GameObjectKind::Model ? dynamic_cast<Model*>(object) : nullptr;
        // A model already at its scale is skipped, which also spares its controller the eye height
        // call.
        if (!model || (model->scale.x == value && model->scale.y == value && model->scale.z == value))
            continue;
        model->setScale({value, value, value});
        // The result is dropped; the call is made for its effect and has to follow setScale, so
        // that it works with the new size.
        if (ModelController* controller = model->controller())
            controller->getEyeHeight(true);
    }
}

// Picks the table by scene, daytime and weather: a scene "yard" by day in rain uses
// lightmap.lm_yard.day.rain. Weather and daytime come from the current scene's sky, which need not
// be this one.
bool SceneSky::updateLightmaps(Scene& scene)
{
    int32_t weather = 0, daytime = 1;
    currentSkyState(weather, daytime);
    const std::string path = std::string("lightmap.lm_") + scene.name() + "." + SetupDaytimeNames[daytime] + "." +
                             SetupWeatherNames[weather];
    ScriptVariable* table = setupVariable(path);
    if (!table)
        return false;
    for (std::size_t i = 0; i < table->childCount(); ++i) {
        const ScriptVariable& child = table->child(i);
        GameObject* object = scene.findModel(child.name()).get();
        auto* model = object && object->kind() == GameObjectKind::Model ? dynamic_cast<Model*>(object) : nullptr;
        if (!model) {
            engineLog().error("Lightmap update: Can't find lightmap object [%s]: object not exist <<setup.%s>>",
                              child.name().c_str(), path.c_str());
            // One missing model does not stop the others, and the result is still true: it tells
            // that the table exists, not that each entry was applied.
            continue;
        }
        model->texture(ScriptVariable::toIndex(child.asFloat()));
    }
    return true;
}

// Changes the sky first, because updateLightmaps reads the mode back from the current scene's sky
// to find its table. The lighting is marked dirty before it is set up again. If the sky does not
// take the mode, nothing else is touched.
bool Scene::applyLightMode(int32_t mode)
{
    if (!sky_ || !sky_->setLightMode(mode))
        return false;
    sky_->updateLightmaps(*this);
    flags |= LightingDirtyBits;
    lightSets.updateTriggerAreas();
    setupLighting();
    // Restarts the randomizer's clock, so the next timed change counts from this update.
    lastNpcRandomize = CurrentTime(-1.0).game.time;
    updateNpcRandomizer(true, true);
    return true;
}

// Weather changes only the lightmaps here; unlike a light mode, it leaves lights, trigger areas
// and characters alone.
bool Scene::applyWeather(int32_t weather)
{
    if (!sky_ || !sky_->setWeather(weather))
        return false;
    sky_->updateLightmaps(*this);
    return true;
}

// Finds the sound area the camera stands in, from the current scene's volumes whose names start
// with "sound:". In the 2D mode the area is emptied, which makes updateAmbientSounds skip the
// area's sounds.
void Scene::updateSoundArea()
{
    GameCore& core = GameCore::instance();
    if (core.effectiveCameraMode() == cameramode::Mode2d) {
        soundArea.clear();
        return;
    }
    // Filled in before the early returns below, so that the 3D mode has an area name even when no
    // search can be made.
    if (soundArea.empty())
        soundArea = "default";
    // While a saved game is being restored, the area read from the record stays in force.
    if (core.restoringSavedGame())
        return;
    Scene* current = core.currentScene();
    Vector eye;
    WaypointDataInstance* poses = current ? current->staticWaypoints() : nullptr;
    if (!poses || !current->cameraPosition(eye))
        return;
    const Q7Pose* best = nullptr;
    float bestHeight = SoundAreaAbove;
    const std::size_t prefix = std::strlen(SoundAreaPrefix);
    for (const auto& pose : poses->poses) {
        if (!pose || pose->getType() != Q7PoseType::Volume || std::strncmp(pose->name, SoundAreaPrefix, prefix) != 0)
            continue;
        const float height =
            static_cast<const Q7Pose_Volume&>(*pose).heightAbove(eye, SoundAreaBelow, SoundAreaAbove);
        // The lowest height above a floor wins, so with volumes stacked over each other the camera
        // belongs to the one right beneath it: of heights 3 and 0.5 the second is taken. On a tie
        // the later volume wins.
        if (height >= SoundAreaBelow && height <= bestHeight) {
            best = pose.get();
            bestHeight = height;
        }
    }
    // "sound:cellar" becomes "cellar", cut to the length of an entry's name. A camera outside the
    // volumes gets "default".
    soundArea = best ? std::string(best->name + prefix).substr(0, AmbientSoundEntry::NameSize - 1) : "default";
}

// Takes the text apart in a fixed order: a leading '#' for a one-shot, then a channel label ending
// in ':', then the name. The '#' has to come first, since a label is compared with the start of
// what remains.
void Scene::parseAmbientSound(AmbientSoundEntry& entry, std::string_view text, ScriptVariable* variable,
                              std::string_view delayText)
{
    entry = AmbientSoundEntry{};
    entry.variable = variable;
    // The cut is made before the marks are removed, so '#' and the channel label count towards the
    // limit.
    std::string_view name = text.substr(0, std::min(text.size(), std::size_t{AmbientSoundEntry::NameSize - 1}));
    if (!name.empty() && name.front() == '#') {
        name.remove_prefix(1);
        entry.oneShot = true;
    }
    for (int32_t channel = 0; channel < SoundChannelCount; ++channel) {
        const std::string label = std::string(soundChannelInfo(channel).name) + ":";
        if (name.substr(0, label.size()) == label) {
            entry.channel = channel;
            name.remove_prefix(label.size());
            break;
        }
    }
    cutInto(entry.name, sizeof entry.name, name);
    if (delayText.empty())
        return;
    // A delay implies a one-shot, even without the '#'.
    entry.oneShot = true;
    // "2;5" gives a random delay between the two numbers, while "2" or "2;" gives exactly 2.
    const std::size_t split = delayText.find(';');
    const std::string first(delayText.substr(0, split));
    const std::string second = split == std::string_view::npos ? std::string() : std::string(delayText.substr(split + 1));
    const float low = ambientDelayNumber(first);
    const float high = second.empty() ? low : ambientDelayNumber(second);
    // With "2;5" and a random value of 0.5 the delay is 2 + 0.5 * 3 = 3.5.
    entry.delay = low + randomFloat() * (high - low);
}

// Looks up one place's sounds and appends them to entries. Once something has been added,
// allowOneShot is set to false, which the caller can keep so that a one-shot is not started again
// on the next update.
void Scene::collectAmbientSounds(std::vector<AmbientSoundEntry>& entries, const char* prefix, const char* areaName,
                                 const char* sub, bool& allowOneShot)
{
    const Scene* current = GameCore::instance().currentScene();
    if (!current)
        return;
    int32_t weather = 0, daytime = 1;
    currentSkyState(weather, daytime);
    const std::string suffix = std::string(".") + areaName + "." + sub;
    const auto bounded = [](std::string path) {
        if (path.size() > AmbientPathLimit)
            path.resize(AmbientPathLimit);
        return path;
    };
    // The path with weather and daytime comes first, for example
    // sounds.ambient.3d.ambient_yard#rain_day.cellar.default. If it is missing or empty, the
    // general sounds.ambient.3d.ambient_yard.cellar.default is tried.
    std::string path = bounded(std::string(prefix) + current->name() + "#" + SetupWeatherNames[weather] + "_" +
                               SetupDaytimeNames[daytime] + suffix);
    ScriptVariable* value = setupVariable(path);
    if (!value || value->asString().empty()) {
        path = bounded(std::string(prefix) + current->name() + suffix);
        value = setupVariable(path);
        if (!value || value->asString().empty())
            return;
    }
    // The text "array" marks a table whose children are the sounds; any other text is itself the
    // one sound to play.
    if (value->asString() != "array") {
        AmbientSoundEntry entry;
        parseAmbientSound(entry, value->asString(), value, {});
        // A suppressed entry is still added to the list: updateAmbientSounds then finds a one-shot
        // that is playing and lets it run on instead of fading it out.
        entry.suppressed = entry.oneShot && !allowOneShot;
        entries.push_back(entry);
        allowOneShot = false;
        return;
    }
    for (std::size_t i = 0; i < value->childCount(); ++i) {
        ScriptVariable& child = value->child(i);
        const std::string text = asciiLowerCase(child.name());
        // These children are switches for the sounds, not sounds themselves.
        if (text.starts_with("enabled>"))
            continue;
        // A sound without a switch counts as enabled; only a switch that exists and reads false
        // leaves it out.
        if (ScriptVariable* enabled = setupVariable(bounded(path + ".enabled>" + text)); enabled && !enabled->asBool())
            continue;
        AmbientSoundEntry entry;
        // In a table the child's name holds the sound and its value the delay text, the reverse of
        // the single form, where the value is the sound.
        parseAmbientSound(entry, text, &child, child.asString());
        entries.push_back(entry);
        allowOneShot = false;
    }
}

// Compares the sounds that should play with those that do: matching ones are kept, missing ones
// started, and the rest faded out. Ambient sounds are told from others by their name prefix, so
// sounds without it are left alone.
void Scene::updateAmbientSounds()
{
    updateSoundArea();
    GameCore& core = GameCore::instance();
    const std::size_t prefixLength = std::strlen(AmbientSoundEntry::SoundPrefix);
    // Gathered before new sounds are added, so the fade-out at the end cannot reach a sound
    // started by this same update.
    std::vector<Sound*> existing;
    for (std::size_t channel = 0; channel < sounds.size(); ++channel) {
        for (int32_t handle : sounds[channel].items) {
            GameObject* object = ObjectHandle(static_cast<uint32_t>(handle)).get();
            auto* sound = object && object->kind() == GameObjectKind::Sound ? static_cast<Sound*>(object) : nullptr;
            if (sound && std::strncmp(sound->name(), AmbientSoundEntry::SoundPrefix, prefixLength) == 0)
                existing.push_back(sound);
        }
    }
    std::vector<AmbientSoundEntry> entries;
    // In the Stillframe mode the list of wanted sounds stays empty, so the ambient sounds found
    // above fade out.
    if (core.cameraMode() != cameramode::Stillframe) {
        if (core.effectiveCameraMode() == cameramode::Mode2d) {
            for (int32_t handle : list(List::Sprites).items) {
                GameObject* object = ObjectHandle(static_cast<uint32_t>(handle)).get();
                auto* sprite = object && object->kind() == GameObjectKind::Sprite ? static_cast<Sprite*>(object) : nullptr;
                if (!sprite || !(sprite->flags & Sprite::ShownFlag))
                    continue;
                const Q7ModelSprite* data = sprite->data();
                for (const auto& element : sprite->elements()) {
                    if (!(element->flags & SpriteElementState::Shown))
                        continue;
                    const bool known = data && element->index >= 0 &&
                                       static_cast<std::size_t>(element->index) < data->elements.size();
                    const char* id = known ? data->elements[static_cast<std::size_t>(element->index)].id : "NULL";
                    // Displayed serves as the element's permission for one-shots. It is cleared
                    // below once a sound has been collected, so a single one-shot belonging to the
                    // element does not repeat until the bit is set again.
                    bool allow = (element->flags & SpriteElementState::Displayed) != 0;
                    collectAmbientSounds(entries, "sounds.ambient.sprite.ambient_", sprite->name(), id, allow);
                    element->flags = allow ? (element->flags | SpriteElementState::Displayed)
                                           : (element->flags & ~SpriteElementState::Displayed);
                }
            }
        }
        if (!soundArea.empty()) {
            // A sound area has no such memory: permission is granted anew on each update.
            bool allow = true;
            collectAmbientSounds(entries, "sounds.ambient.3d.ambient_", soundArea.c_str(), "default", allow);
        }
    }
    std::vector<Sound*> kept;
    for (const AmbientSoundEntry& entry : entries) {
        char full[AmbientSoundEntry::NameSize];
        // Must build the name just as addSound receives it below, or the search would miss the
        // playing sound and start a second one.
        std::snprintf(full, sizeof full, "%s%s", AmbientSoundEntry::SoundPrefix, entry.name);
        const auto same = std::find_if(existing.begin(), existing.end(),
                                       [&](const Sound* sound) { return std::strcmp(sound->name(), full) == 0; });
        if (same != existing.end()) {
            kept.push_back(*same);
            continue;
        }
        // Checked after the search, so suppression prevents a new start but does not cut off a
        // sound still playing.
        if (entry.suppressed)
            continue;
        Sound* made = addSound(entry.oneShot ? 0 : soundflags::Loop, entry.channel, full, entry.name);
        if (made) {
            // Sounds on channel 0 start at full volume; those on other channels fade in.
            made->fadeIn(entry.channel == 0 ? 0.0 : AmbientFade, entry.delay);
            made->flags |= AmbientMadeBit;
        } else if (entry.variable) {
            // For a single sound the emptied variable reads as missing on the next update, so a
            // sound that cannot be made is not tried again from there.
            entry.variable->setString("");
        }
    }
    for (Sound* sound : existing) {
        if (std::find(kept.begin(), kept.end(), sound) != kept.end())
            continue;
        // What is left was not asked for by any entry, so it fades out over AmbientFade seconds
        // instead of stopping at once.
        sound->fadeOut(AmbientFade);
        sound->flags |= AmbientFadingBit;
    }
}
