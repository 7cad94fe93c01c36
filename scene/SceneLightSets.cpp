// A scene's light-set choices: defaults per light mode, trigger and camera
// entries, the choice for a model, and their saved form.

#include "scene/SceneLightSets.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "scene/LightSetLibrary.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"

namespace {

// The camera mode in which the selected actions screen chooses the entry.
constexpr int32_t LightSets2dCameraMode = 9;
// A saved entry is at least its five empty names and its box.
constexpr uint64_t MinSavedLightSetArea = 5 * 2 + IntersectionOBBox::StoredSize;

// The whole field is cleared first, so at most 127 characters are copied and a terminator always
// remains: a 200-character name keeps its first 127. For the same reason the text must not point
// into the field itself.
void copyLightSetName(char (&field)[128], std::string_view text)
{
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// Where a camera entry's box stands: far away, so that no model is ever in it.
Matrix43 farLightSetFrame()
{
    Matrix43 far = Matrix43::identity();
    far.translation() = {-100000.0f, -100000.0f, -100000.0f};
    return far;
}

// The half sizes of a pose's box; kinds without a size stand for a unit box.
Vector lightSetPoseSize(const Q7Pose& pose)
{
    Vector size{1.0f, 1.0f, 1.0f};
    pose.getSize(size);
    return size;
}

// The scan is bounded by the field, so it ends inside the array even if no terminator is there.
std::string_view lightSetChoiceName(const LightSetChoice& choice)
{
    return {choice.name, strnlen(choice.name, sizeof choice.name)};
}

// Writes the four names in mode order with no count before them, so the reader has to expect
// exactly four. The first failed write ends the loop, and the total carries the result to the
// caller's own accumulate.
int writeLightSetChoices(DataStream& stream, const std::array<LightSetChoice, 4>& choices)
{
    int total = 0;
    for (const LightSetChoice& choice : choices) {
        if (!streamio::accumulate(total, streamio::writeString16(stream, lightSetChoiceName(choice))))
            break;
    }
    return total;
}

// Names over 127 characters fail the read.
int readLightSetChoices(DataStream& stream, std::array<LightSetChoice, 4>& choices)
{
    int total = 0;
    for (LightSetChoice& choice : choices) {
        std::string text;
        if (!streamio::accumulate(total, streamio::readString16(stream, text, sizeof choice.name - 1)))
            break;
        // Only the name is restored; the set pointer stays as it was until the choice is resolved.
        copyLightSetName(choice.name, text);
    }
    return total;
}

// A name never given (an entry set for some modes only) is no missing set.
bool resolveLightSetChoices(std::array<LightSetChoice, 4>& choices)
{
    // The lookup stands on the left of the && below so that it runs for every name, even after an
    // earlier one was missing.
    bool found = true;
    for (LightSetChoice& choice : choices) {
        if (choice.name[0] == '\0')
            choice.lightSet = nullptr;
        else
            found = choice.resolve() && found;
    }
    return found;
}

} // namespace

bool LightSetChoice::resolve()
{
    // The pointer is overwritten even when the lookup fails, so a choice never keeps the set of
    // its previous name.
    lightSet = GameCore::instance().lightSets().getLightSet(name, false);
    return lightSet != nullptr;
}

LightSet* LightSetArea::get(int32_t mode) const
{
    // Mode 5 is replaced before the range check, so a sky mode outside 0..3 is refused just like a
    // bad argument.
    if (mode == SceneLightSets::CurrentMode)
        mode = owner_.skyLightMode();
    if (mode < 0 || mode >= SceneLightSets::ModeCount) {
        engineLog().error("Can't get lightset from trigger [%s]: mode out of bounds", name);
        return nullptr;
    }
    return sets[static_cast<std::size_t>(mode)].lightSet;
}

bool LightSetArea::resolve()
{
    return resolveLightSetChoices(sets);
}

bool SceneLightSets::initialize()
{
    // A scene named "harbor" asks for "harbor_default" in all four modes.
    std::string name = std::string(owner_.name()) + "_default";
    // Cut to 127 characters, as the stored name will be, so that the error below shows the name
    // that was really looked up.
    name.resize(std::min<std::size_t>(name.size(), sizeof(LightSetChoice::name) - 1));
    bool found = true;
    for (int32_t mode = 0; mode < ModeCount; ++mode)
        found = setDefault(mode, name.c_str()) && found;
    if (!found) {
        engineLog().error("--------------------- CRITICAL -----------------");
        return engineLog().error("Required default lightset [%s]", name.c_str());
    }
    return true;
}

int32_t SceneLightSets::effectiveMode(int32_t mode) const
{
    // The sky's mode goes through the same range check as a mode given directly, so callers only
    // have to test for a negative index.
    if (mode == CurrentMode)
        mode = owner_.skyLightMode();
    return mode >= 0 && mode < ModeCount ? mode : -1;
}

void SceneLightSets::markDirty()
{
    owner_.flags |= Scene::LightingDirtyBits;
}

// A mode out of bounds changes nothing. Otherwise the name is stored and the lighting marked dirty
// whether or not the library has the set, so a false result can still mean that the default has
// changed.
bool SceneLightSets::setDefault(int32_t mode, const char* name)
{
    const char* text = name ? name : "";
    const int32_t index = effectiveMode(mode);
    if (index < 0)
        return engineLog().error("Can't set default lightset [%s]: mode out of bounds", text);
    LightSetChoice& choice = defaults[static_cast<std::size_t>(index)];
    copyLightSetName(choice.name, text);
    const bool found = choice.resolve();
    markDirty();
    return found;
}

LightSetArea* SceneLightSets::findArea(std::string_view name) const
{
    for (const auto& area : areas_) {
        if (name == std::string_view(area->name, strnlen(area->name, sizeof area->name)))
            return area.get();
    }
    return nullptr;
}

LightSetArea& SceneLightSets::areaNamed(std::string_view name)
{
    // Entries keep names cut to the field, so the lookup cuts the same way.
    const std::string_view kept = name.substr(0, sizeof(LightSetArea::name) - 1);
    if (LightSetArea* found = findArea(kept))
        return *found;
    // An entry and its bounds are appended together, since select pairs areas_ and bounds_ by
    // index. The new entry holds a default box until placeArea is called, which both setters do
    // straight away.
    areas_.push_back(std::make_unique<LightSetArea>(owner_));
    bounds_.push_back({areas_.back()->box_.box.frame, areas_.back()->box_.box.extents});
    copyLightSetName(areas_.back()->name, kept);
    // The entries are held by pointer, so this reference survives later growth of the vector;
    // clear and a successful read end it.
    return *areas_.back();
}

// The copy in bounds_ is taken from the box after it was set, not from the arguments, so select
// tests exactly what the entry stores. An entry that is not in areas_ gets its box but no copy.
void SceneLightSets::placeArea(LightSetArea& area, const Matrix43& matrix, const Vector& extents)
{
    area.box_.setTransformExtents(matrix, extents);
    for (std::size_t index = 0; index < areas_.size(); ++index) {
        if (areas_[index].get() == &area)
            bounds_[index] = {area.box_.box.frame, area.box_.box.extents};
    }
}

// The entry is made and placed before the mode is checked. With mode 7, effectiveMode gives -1 and
// the call returns false, yet the trigger's entry now exists with its new box and the lighting is
// dirty.
bool SceneLightSets::setArea(int32_t mode, const Q7Pose& pose, const char* name)
{
    const char* text = name ? name : "";
    LightSetArea& area = areaNamed(pose.name);
    markDirty();
    placeArea(area, pose.matrix, lightSetPoseSize(pose));
    const int32_t index = effectiveMode(mode);
    if (index < 0)
        return engineLog().error("Can't set lightset [%s] on trigger [%s]: mode out of bounds", text, area.name);
    LightSetChoice& choice = area.sets[static_cast<std::size_t>(index)];
    copyLightSetName(choice.name, text);
    // The name is already stored at this point, so a later resolveAll can still find the set.
    if (!choice.resolve())
        return engineLog().error("Can't set area scene lightset to [%s]: LightSet not found", text);
    return true;
}

bool SceneLightSets::setCamera(int32_t mode, const char* name, const char* cameraName)
{
    const char* text = name ? name : "";
    const char* camera = cameraName ? cameraName : "";
    // Entries are keyed by name alone: a camera that shares a trigger's name uses the same entry,
    // and its box moves to the far place.
    LightSetArea& area = areaNamed(camera);
    markDirty();
    // With half sizes of 1 around -100000, the box spans only -100001 to -99999 on each axis.
    placeArea(area, farLightSetFrame(), {1.0f, 1.0f, 1.0f});
    const int32_t index = effectiveMode(mode);
    if (index < 0)
        return engineLog().error("Can't set lightset [%s] on camera [%s]: mode out of bounds", text, camera);
    LightSetChoice& choice = area.sets[static_cast<std::size_t>(index)];
    copyLightSetName(choice.name, text);
    if (!choice.resolve())
        return engineLog().error("Can't set camera [%s] scene lightset to [%s]: LightSet not found", camera, text);
    return true;
}

// The first entry that applies decides, even when its set for the mode is null; the default is
// used only when no entry applies, not when one has nothing resolved.
LightSet* SceneLightSets::select(int32_t mode, const BoundingSphere& place) const
{
    if (GameCore::instance().effectiveCameraMode() == LightSets2dCameraMode) {
        const ScreenActionsRecord* screens = owner_.screenActions();
        // Without a screen actions record, or without an entry for the selected screen, the choice
        // falls through to the boxes below.
        if (LightSetArea* area = screens ? findArea(screens->selectedScreen()) : nullptr)
            return area->get(mode);
    }
    // Entry order is the priority: where two volumes overlap, the one made first wins.
    for (std::size_t index = 0; index < bounds_.size(); ++index) {
        if (boxMeetsSphere(bounds_[index].frame, bounds_[index].extents, place))
            return areas_[index]->get(mode);
    }
    return getDefault(mode);
}

LightSet* SceneLightSets::getDefault(int32_t mode) const
{
    const int32_t index = effectiveMode(mode);
    if (index < 0) {
        engineLog().error("Can't get default lightset: mode out of bounds");
        return nullptr;
    }
    return defaults[static_cast<std::size_t>(index)].lightSet;
}

// Entries without a trigger pose of their name keep their box, so a camera entry stays far away
// unless a trigger is named like it. The scene is marked dirty even if nothing moved.
void SceneLightSets::updateTriggerAreas()
{
    for (const auto& area : areas_) {
        if (const Q7Pose* pose =
                owner_.findWaypointOfType(area->name, static_cast<uint32_t>(Q7PoseType::Trigger), true))
            placeArea(*area, pose->matrix, lightSetPoseSize(*pose));
    }
    markDirty();
}

bool SceneLightSets::resolveAll()
{
    bool found = true;
    for (const auto& area : areas_)
        found = area->resolve() && found;
    // The defaults are resolved on the left of the && so that a missing entry set does not skip
    // them.
    return resolveLightSetChoices(defaults) && found;
}

// Frees the entries, so pointers from findArea or areas() must not be used afterwards. Both
// vectors are emptied together to keep their indices matched.
void SceneLightSets::clear()
{
    areas_.clear();
    bounds_.clear();
    for (LightSetChoice& choice : defaults)
        choice.lightSet = nullptr;
}

// The order is four default names, the entry count as 32 bits, then for each entry its four set
// names, its own name and its box. The read follows the same order, so the two must change
// together.
int SceneLightSets::write(DataStream& stream) const
{
    int total = 0;
    if (!streamio::accumulate(total, writeLightSetChoices(stream, defaults)) ||
        !streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(areas_.size()))))
        return total;
    for (const auto& area : areas_) {
        if (!streamio::accumulate(total, writeLightSetChoices(stream, area->sets)) ||
            !streamio::accumulate(total, streamio::writeString16(stream, std::string_view(area->name))) ||
            !streamio::accumulate(total, area->box_.write(stream)))
            break;
    }
    return total;
}

int SceneLightSets::read(DataStream& stream)
{
    // Read into staging first: a damaged record leaves the choices as they were.
    std::array<LightSetChoice, 4> staged;
    std::vector<std::unique_ptr<LightSetArea>> stagedAreas;
    uint32_t count = 0;
    int total = 0;
    if (!streamio::accumulate(total, readLightSetChoices(stream, staged)) ||
        !streamio::accumulate(total, streamio::read(stream, count)))
        return total;
    // Checked before the loop so that a damaged count cannot drive it: each entry needs at least
    // ten bytes of empty names plus its box, so a count of 100 needs 1000 bytes plus 100 boxes.
    if (!streamio::countFits(stream, count, MinSavedLightSetArea))
        return -1;
    for (uint32_t index = 0; index < count; ++index) {
        auto area = std::make_unique<LightSetArea>(owner_);
        std::string name;
        if (!streamio::accumulate(total, readLightSetChoices(stream, area->sets)) ||
            !streamio::accumulate(total, streamio::readString16(stream, name, sizeof area->name - 1)) ||
            !streamio::accumulate(total, area->box_.read(stream)))
            return total;
        if (!area->box_.usable())
            return -1;
        copyLightSetName(area->name, name);
        stagedAreas.push_back(std::move(area));
    }

    // Nothing below can fail the read, so the old entries are dropped only now that the whole
    // record is staged.
    clear();
    for (std::size_t mode = 0; mode < defaults.size(); ++mode)
        std::memcpy(defaults[mode].name, staged[mode].name, sizeof staged[mode].name);
    areas_ = std::move(stagedAreas);
    // bounds_ was emptied by the clear above and is rebuilt in entry order, which select relies
    // on.
    for (const auto& area : areas_)
        bounds_.push_back({area->box_.box.frame, area->box_.box.extents});
    // The names stay; a set the library gains later resolves then.
    if (!resolveAll())
        engineLog().error("Fail to restore lightset links for light areas");
    return total;
}

// The name comes before the mode here, the reverse of setDefault.
bool Scene::setDefaultLightSet(const char* setName, int32_t mode)
{
    if (!lightSets.setDefault(mode, setName))
        return engineLog().error("Can't set default scene lightset to [%s]: LightSet not found", setName ? setName : "");
    return true;
}

bool Scene::setAreaLightSet(int32_t mode, const Q7Pose& triggerPose, const char* setName)
{
    return lightSets.setArea(mode, triggerPose, setName);
}

bool Scene::setCameraLightSet(int32_t mode, const char* setName, const char* cameraName)
{
    return lightSets.setCamera(mode, setName, cameraName);
}
