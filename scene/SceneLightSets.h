#pragma once
// Which light set the models of a scene are lit with: one default per light
// mode (morning, day, evening, nighttime), and per trigger volume or camera name
// one set per light mode. A model takes the set of the first volume, in the
// order the entries were made, that its test sphere meets, else the default; in the 2d camera
// mode the entry named like the selected actions screen goes first. Entries keep
// their names whether or not the library has the set, so a set the library gains
// later is found by the next resolveAll. Every change marks the scene's lighting
// dirty, which re-resolves the names and relights the scene's objects.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "script/Intersection.h"

class DataStream;
class Q7Pose;
class Scene;
struct LightSet;

// A light-set name and the set it resolved to (null when the library has none).
struct LightSetChoice {
    // Asks the library for the name: false (null set) when it has none.
    bool resolve();

    char name[128] = {};
    LightSet* lightSet = nullptr;
};

class LightSetArea {
public:
    explicit LightSetArea(Scene& owner) : owner_(owner) {}

    // The set for the light mode (5: the sky's); null when unresolved, and for
    // another mode ("Can't get lightset from trigger [%s]: mode out of bounds").
    LightSet* get(int32_t mode) const;
    // Resolves the four names; true when every non-empty name was found.
    bool resolve();
    // The trigger's volume, or the far box of a camera entry; the scene's light
    // sets place it.
    const IntersectionOBBox& box() const { return box_; }

    std::array<LightSetChoice, 4> sets;
    char name[128] = {};

private:
    friend class SceneLightSets;

    Scene& owner_;
    IntersectionOBBox box_;
};

class SceneLightSets {
public:
    static constexpr int32_t ModeCount = 4;
    // Stands for the sky's current light mode in every operation.
    static constexpr int32_t CurrentMode = 5;

    explicit SceneLightSets(Scene& owner) : owner_(owner) {}

    // Every mode's default is the scene's name and "_default"; false ("Required
    // default lightset [%s]") when the library lacks it.
    bool initialize();
    // False (logged) for a mode outside 0..3 (and not 5) or a name the library lacks.
    bool setDefault(int32_t mode, const char* name);
    // The entry named like the trigger pose gets the pose's box and the set for the mode.
    bool setArea(int32_t mode, const Q7Pose& pose, const char* name);
    // The entry of the camera name gets a box no model is in and the set for the mode.
    bool setCamera(int32_t mode, const char* name, const char* cameraName);
    // The set for a model whose test sphere is `place` (see the file comment);
    // null when none resolved.
    LightSet* select(int32_t mode, const BoundingSphere& place) const;
    // The mode's default; null when unresolved, and for another mode ("Can't get
    // default lightset: mode out of bounds").
    LightSet* getDefault(int32_t mode) const;
    // Each entry's box again from the scene's pose of its name, where there is one.
    void updateTriggerAreas();
    // Resolves every entry's names, then the defaults; true when all were found.
    bool resolveAll();
    // Deletes every entry; the defaults keep their names but lose their sets.
    void clear();

    // Bytes moved, or the first negative result. A read that fails (a name over
    // 127, a count the stream cannot hold, a box that is not finite or whose axes
    // cannot be made unit) changes
    // nothing; names the library lacks are kept ("Fail to restore lightset links
    // for light areas") and the read goes on.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    // The entry of that name, or null.
    LightSetArea* findArea(std::string_view name) const;
    const std::vector<std::unique_ptr<LightSetArea>>& areas() const { return areas_; }

    std::array<LightSetChoice, 4> defaults;

private:
    // 5 becomes the sky's light mode; -1 for a mode outside 0..3.
    int32_t effectiveMode(int32_t mode) const;
    // The entry of that name, made and appended when there is none.
    LightSetArea& areaNamed(std::string_view name);
    // Places the entry's box and its copy in `bounds_`.
    void placeArea(LightSetArea& area, const Matrix43& matrix, const Vector& extents);
    void markDirty();

    // The frame and half sizes of each entry's box, in entry order: the choice
    // of a model's set scans these, packed together, rather than the entries.
    struct AreaBounds {
        Matrix43 frame;
        Vector extents;
    };

    Scene& owner_;
    std::vector<std::unique_ptr<LightSetArea>> areas_;
    std::vector<AreaBounds> bounds_;
};
