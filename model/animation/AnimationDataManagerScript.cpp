/*
 * Gives Lua the packaged animation names from the package database and caches them in two sorted
 * lists without duplicates: the groups, and the animations of the selected group. A list is built
 * when it is needed and found empty. The selection is an index into the group list, so it means
 * nothing once that list changes. Switching the shared mask therefore rebuilds the groups, drops
 * the selection and then lists the animations again.
 */
#include "model/animation/AnimationDataManagerScript.h"

#include <algorithm>
#include <cctype>

#include "core/FilePackageSystem.h"
#include "core/Logger.h"
#include "script/bind/Bind.h"

namespace {

constexpr std::size_t MaxAnimationName = 127;

// Inserts the name in byte order unless it is there.
void insertSorted(std::vector<std::string>& list, const std::string& name)
{
    // The binary searches in sortedContains() and setGroup() depend on the order kept here.
    const auto place = std::lower_bound(list.begin(), list.end(), name);
    if (place == list.end() || *place != name)
        list.insert(place, name);
}

bool sortedContains(const std::vector<std::string>& list, const std::string& name)
{
    return std::binary_search(list.begin(), list.end(), name);
}

} // namespace

std::vector<std::string> AnimationDataManagerScript::packagedNames() const
{
    const char* mask = shared_ ? "shared" : "levels";
    const FilePackageDBData& database = packages_.database();
    std::vector<std::string> names;
    const int total = database.count(".ani4", mask);
    for (int i = 0; i < total; ++i) {
        const char* fileName = packages_.fileName(database.nth(".ani4", i, mask));
        // Names are cut to the same length as the names scripts pass to setGroup() and
        // findGroup(), so that both sides compare alike.
        if (fileName)
            names.emplace_back(std::string_view(fileName).substr(0, MaxAnimationName));
    }
    return names;
}

void AnimationDataManagerScript::buildGroups()
{
    groups_.clear();
    for (const std::string& name : packagedNames()) {
        // The dot stays in the group name: "wolf.walk" belongs to "wolf.", while a name without a
        // dot forms a group of its own.
        const std::size_t dot = name.find('.');
        insertSorted(groups_, dot == std::string::npos ? name : name.substr(0, dot + 1));
    }
}

void AnimationDataManagerScript::buildAnimations()
{
    animations_.clear();
    if (selectedGroup_ >= 0 && groups_.empty())
        buildGroups();
    const bool selected = selectedGroup_ >= 0 && selectedGroup_ < static_cast<int32_t>(groups_.size());
    // Without a valid selection the prefix is empty, and since every name starts with the empty
    // text, all names are listed.
    const std::string prefix = selected ? groups_[static_cast<std::size_t>(selectedGroup_)] : std::string();
    for (const std::string& name : packagedNames()) {
        if (!name.starts_with(prefix))
            continue;
        insertSorted(animations_, name);
    }
}

int AnimationDataManagerScript::count()
{
    // Empty also stands for not built yet, so when no name matches, the next call searches the
    // packages again.
    if (animations_.empty())
        buildAnimations();
    return static_cast<int>(animations_.size());
}

std::string AnimationDataManagerScript::name(int index)
{
    if (animations_.empty())
        buildAnimations();
    if (index < 0 || index >= static_cast<int>(animations_.size()))
        return "Invalid INDEX";
    return animations_[static_cast<std::size_t>(index)];
}

std::string AnimationDataManagerScript::group() const
{
    if (selectedGroup_ < 0 || selectedGroup_ >= static_cast<int32_t>(groups_.size()))
        return {};
    return groups_[static_cast<std::size_t>(selectedGroup_)];
}

void AnimationDataManagerScript::setGroup(std::string_view group)
{
    if (group.empty()) {
        selectedGroup_ = -1;
        return;
    }
    if (groups_.empty())
        buildGroups();
    const std::string wanted(group.substr(0, MaxAnimationName));
    const auto place = std::lower_bound(groups_.begin(), groups_.end(), wanted);
    if (place != groups_.end() && *place == wanted)
        selectedGroup_ = static_cast<int32_t>(place - groups_.begin());
    else
        engineLog().gameError("Can't select animation group %s: NOT found", wanted.c_str());
    buildAnimations();
}

void AnimationDataManagerScript::setShared(bool shared)
{
    if (shared == shared_)
        return;
    shared_ = shared;
    // The groups come first and the animations last, because buildAnimations() reads both the
    // group list and the selection. An old index would point at an unrelated group of the new
    // list.
    buildGroups();
    selectedGroup_ = -1;
    buildAnimations();
}

int AnimationDataManagerScript::groupCount()
{
    if (groups_.empty())
        buildGroups();
    return static_cast<int>(groups_.size());
}

std::string AnimationDataManagerScript::groupName(int index)
{
    // groupCount() fills an empty list first, so a valid index works even when it is the script's
    // first call.
    if (index < 0 || index >= groupCount()) {
        engineLog().gameError("Invalid animation group index [%i]", index);
        return "INVALID INDEX";
    }
    return groups_[static_cast<std::size_t>(index)];
}

std::string AnimationDataManagerScript::findGroup(std::string_view name)
{
    if (groups_.empty())
        buildGroups();
    // The added dot gives the text the ending that group names have: "Wolf" becomes "Wolf." and
    // then "wolf.".
    std::string text = (std::string(name.substr(0, MaxAnimationName)) + ".").substr(0, MaxAnimationName);
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // One character is dropped from the front each time, so the longest ending wins: "big_wolf."
    // is tried first, then "ig_wolf.", and so on down to "wolf.".
    for (std::string_view rest = text; !rest.empty(); rest.remove_prefix(1)) {
        const std::string candidate(rest);
        if (sortedContains(groups_, candidate))
            return candidate;
    }
    return {};
}

void registerAnimationsScript(lua_State* state, AnimationDataManagerScript& script)
{
    bind::Class<AnimationDataManagerScript> cls(state, "Animations");
    // Assigning either property runs its setter, so a script's assignment can rebuild the lists.
    cls.property(
        "group", [](const AnimationDataManagerScript& self) { return self.group(); },
        [](AnimationDataManagerScript& self, const std::string& group) { self.setGroup(group); });
    cls.property(
        "shared", [](const AnimationDataManagerScript& self) { return self.shared(); },
        [](AnimationDataManagerScript& self, bool shared) { self.setShared(shared); });
    cls.method("classof", [](AnimationDataManagerScript&) { return std::string("Animations"); })
        .method("count", [](AnimationDataManagerScript& self) { return self.count(); })
        .method("name", [](AnimationDataManagerScript& self, int index) { return self.name(index); })
        .method("group_count", [](AnimationDataManagerScript& self) { return self.groupCount(); })
        .method("group_name", [](AnimationDataManagerScript& self, int index) { return self.groupName(index); })
        .method("find_group",
                [](AnimationDataManagerScript& self, const std::string& name) { return self.findGroup(name); });
    bind::setGlobal(state, "animations", &script);
}
