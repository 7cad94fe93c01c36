// The Lua class "Blender": scripts set up and run fade envelopes; owners advance them.

#include "script/Blender.h"
#include "script/ValueBindings.h"
#include "script/bind/Bind.h"

void registerBlenderScript(lua_State* state)
{
    // Times and levels arrive from scripts as 32-bit floats.
    bind::Class<BlenderHeader>(state, "Blender")
        .constructor<>()
        .method("classof", [](const BlenderHeader&) { return "Blender"; })
        .method("start", [](BlenderHeader& self, float time, float blend) { return self.setStart(time, blend); })
        .method("finish", [](BlenderHeader& self, float time, float blend) { return self.setFinish(time, blend); })
        .method("high", [](BlenderHeader& self, float level) { self.high = level; })
        .method("low", [](BlenderHeader& self, float level) { self.low = level; })
        .method("run", &BlenderHeader::run)
        .method("stop", &BlenderHeader::stop)
        .method("enabled", &BlenderHeader::isEnabled);
}
