/*
 * Chooses and calls the bound function behind a Lua name. A set with one overload is pushed as
 * that overload's direct function; otherwise dispatchBody recovers the set from the upvalue and
 * dispatch scores each overload. Both routes end in noOverloadFits when the arguments do not fit.
 */
#include "script/bind/Overload.h"

namespace bind::detail {

namespace {

int dispatchBody(lua_State* L, std::string_view& where)
{
    const auto* set = static_cast<const OverloadSet*>(lua_touserdata(L, lua_upvalueindex(1)));
    where = set->name();
    return set->dispatch(L);
}

} // namespace

int OverloadSet::dispatch(lua_State* L) const
{
    const int count = lua_gettop(L) - first_ + 1;
    const Overload* best = nullptr;
    int bestScore = 0;
    for (const auto& overload : overloads_) {
        const int score = overload->match(L, first_, count);
        // The strict comparison keeps the earlier overload when scores are equal.
        if (score >= 0 && (!best || score < bestScore)) {
            best = overload.get();
            bestScore = score;
        }
    }
    if (!best)
        return noOverloadFits(L, count);
    return best->invoke(L, first_);
}

int OverloadSet::noOverloadFits(lua_State* L, int count) const
{
    if (owner_ && count > 0) {
        // A negative result means the destroyed-object rule did not apply, so the CastError
        // follows.
        const int results = useDestroyed(L, first_, name_, first_ + 1, count - 1);
        if (results >= 0)
            return results;
    }
    std::string text = name_ + ": no overload takes (";
    for (int i = first_; i < first_ + count; ++i) {
        if (i > first_)
            text += ", ";
        text += describeValue(L, i);
    }
    text += "); expected ";
    for (std::size_t i = 0; i < overloads_.size(); ++i) {
        if (i > 0)
            text += " or ";
        overloads_[i]->describe(L, text);
    }
    throw CastError(text);
}

void OverloadSet::pushFunction(lua_State* L)
{
    if (overloads_.size() == 1) {
        // The light userdata owns nothing: the overload must outlive the closure. A closure pushed
        // here keeps calling this one overload even after others are added.
        lua_pushlightuserdata(L, overloads_.front().get());
        lua_pushcclosure(L, overloads_.front()->direct(), 1);
    } else {
        lua_pushlightuserdata(L, this);
        lua_pushcclosure(L, &entry<dispatchBody>, 1);
    }
}

} // namespace bind::detail
