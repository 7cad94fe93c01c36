// The script class "Light" over a scene light.

#include "scene/Light.h"
#include "script/bind/Bind.h"

void registerLightScript(lua_State* state)
{
    bind::Class<Light>(state, "Light")
        .method("classof", [](const Light&) { return "Light"; })
        .method("hide", [](Light& self) { self.hide(); })
        .method("show", [](Light& self) { self.show(); });
}
