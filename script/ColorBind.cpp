// The Lua class "Color".

#include "script/Color.h"
#include "script/ValueBindings.h"
#include "script/bind/Bind.h"

void registerColorScript(lua_State* state)
{
    // A script reads and writes the four fields directly, so a value put into r stays as given,
    // while setHex and setInt store r, g and b halved.
    bind::Class<ARGBColor>(state, "Color")
        .constructor<>()
        .method("classof", [](const ARGBColor&) { return "Color"; })
        .property("r", &ARGBColor::r)
        .property("g", &ARGBColor::g)
        .property("b", &ARGBColor::b)
        .property("a", &ARGBColor::a)
        .method("set", &ARGBColor::set)
        .method("setHex", &ARGBColor::setHex)
        .method("setInt", &ARGBColor::setInt);
}
