#pragma once
// The script class "Animations" and its one instance, the global "animations":
// scripts browse the ".ani4" files of the packages under the mask "shared" (or
// "levels"), grouped by the part of their names up to the first '.', and find
// the group that belongs to a model or character name. Nothing is loaded.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/bind/Lifetime.h"

struct lua_State;
class FilePackageSystem;

class AnimationDataManagerScript : public bind::Lifetime {
public:
    explicit AnimationDataManagerScript(FilePackageSystem& packages) : packages_(packages) {}

    // Names in the animation list (built first when empty).
    int count();
    // The animation name at the index, or "Invalid INDEX".
    std::string name(int index);
    // The selected group's name, or the empty text.
    std::string group() const;
    // An empty name clears the selection; another selects that group when it is
    // listed (else logged, the selection kept) and rebuilds the animation list.
    void setGroup(std::string_view group);
    bool shared() const { return shared_; }
    // A new value lists the other mask's files and clears the selection.
    void setShared(bool shared);
    int groupCount();
    // The group name at the index, or "INVALID INDEX" (logged).
    std::string groupName(int index);
    // The group whose name ends the lower-case name with its '.', the longest
    // first; the empty text when none does.
    std::string findGroup(std::string_view name);

private:
    // The ".ani4" names under the mask, at most 127 characters each, in database order.
    std::vector<std::string> packagedNames() const;
    void buildGroups();
    void buildAnimations();

    FilePackageSystem& packages_;
    int32_t selectedGroup_ = -1;
    std::vector<std::string> groups_;
    std::vector<std::string> animations_;
    bool shared_ = true;
};

// Registers the class "Animations" and sets the global "animations" to `script`.
void registerAnimationsScript(lua_State* state, AnimationDataManagerScript& script);
