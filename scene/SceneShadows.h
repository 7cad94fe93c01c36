#pragma once
// The shadows of a scene's objects: updated in the scene's first phase while
// the scene may move, its first working list emptied at the scene's pop and
// everything cleared at its release. So far it holds no shadows.

#include <vector>

#include "core/GameObject.h"

class CurrentTime;

class SceneShadows {
public:
    void update(const CurrentTime&) {}
    void clearWorkingList() { casters.clear(); }
    void clear() { casters.clear(); }

    // The objects whose shadows the next frame draws.
    std::vector<ObjectHandle> casters;
};
