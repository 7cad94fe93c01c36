#pragma once
// A named list of blenders a script started in a scene; the scene drops the
// lists that are done at every render phase and frees the rest at its release.

#include <string>
#include <vector>

#include "core/GameObject.h"

struct NamedBlenderList {
    std::string name;
    std::vector<ObjectHandle> blenders;

    // Done once none of its blenders is left.
    bool finished() const { return blenders.empty(); }
};
