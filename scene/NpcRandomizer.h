#pragma once
// Background characters: the variants of an NPC group, read from the script
// variables at "npcrandomization.<scene>.<group>.<light mode>", the picks that
// choose one for a new character (by name, or spread over the scene away from
// the variants already standing near), and the periodic re-creation of the
// characters of a waypoint list's "$" poses out of the player's sight.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/GameObject.h"
#include "core/Vector.h"
#include "model/Model.h"

struct Matrix43;
class Q7Pose_Model;
class Scene;
class WaypointDataInstance;

// The model flag that marks a character made for a "$" pose: the randomised
// characters sleep while not potentially visible.
constexpr uint32_t NpcRandomizedFlag = modelflag2::UpdateWhenVisible;

// One variant of a group.
struct NpcRandomizationEntry {
    // Squared distance a variant weighs with when no model near uses it.
    static constexpr float FarDistance = 2500.0f;

    std::string model;
    std::string animation;
    std::string faceAnimation;
    // Negative: any texture set (picks by name).
    float textureSet = 0.0f;
    // The weight, at least 1.0.
    float frequency = 1.0f;
    // Squared distance to the nearest model using the variant.
    float distance = FarDistance;
};

// The randomised characters of a scene by place, so that a spread pick looks
// only at the models near its pose. Cells are as wide as the far distance, so
// every model nearer than it stands in the pose's cell or a neighbour.
class NpcSpreadIndex {
public:
    struct Item {
        uint32_t handle = 0;
        std::string model;
        int32_t textureSet = 0;
        Vector position;
    };

    // Every model of the scene that carries the randomised flag.
    void build(const Scene& scene);
    // Puts the model of that handle in (again), or takes it out when it is no
    // longer a randomised model.
    void update(ObjectHandle handle);
    void remove(ObjectHandle handle);
    // Stores in each variant the squared distance to the nearest model using
    // it, when below the variant's distance.
    void measure(const Vector& position, std::vector<NpcRandomizationEntry>& variants) const;

private:
    static int64_t cellOf(const Vector& position);
    void insert(Item item);

    std::unordered_map<int64_t, std::vector<Item>> cells_;
    std::unordered_map<uint32_t, int64_t> cellOfHandle_;
};

// The light-mode word of the table path: "morning", "day", "evening",
// "nighttime"; "day" for any other mode.
const char* npcLightModeName(int32_t mode);

// A variant of the current scene's group whose model is `modelName` and whose
// texture set is negative or `textureSet`: the first one with `firstOnly`,
// otherwise one of the matches at random.
std::optional<NpcRandomizationEntry> pickNpcRandomization(std::string_view group, std::string_view modelName,
                                                          int32_t textureSet, bool firstOnly);
// The variant of the current scene's group for a new character at `pose`,
// weighted by frequency and by the distance of the models using it.
std::optional<NpcRandomizationEntry> pickNpcRandomizationSpread(std::string_view group, const Matrix43& pose);
// Appends "$" + group for every group of the current scene.
void listNpcRandomizationGroups(std::vector<std::string>& out);
// For an action pose of a "$" group (`models` being its model name after the
// "^"): whether the model's data and texture set are a variant of the group;
// with `apply` the pose named `poseName` takes that variant's animations.
bool applyNpcRandomization(Scene& scene, const Model& model, std::string_view models, const char* poseName,
                           bool apply);
// Re-creates the characters of the list's "$" poses (those out of view and
// seen once, unless `all`), each under the sound lock, keeping its handle
// and its first action item's ranges.
void updateNpcRandomizer(WaypointDataInstance& list, bool evenInView, bool all);
