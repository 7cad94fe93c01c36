#include "stillframe/StillFrameScript.h"

#include "script/bind/Bind.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "stillframe/StillFrameSystem.h"

void registerStillFrameScript(lua_State* L, StillFrameSystem&)
{
    bind::Class<StillFrameScriptDataItem>(L, "Image")
        .method("classof", [](const StillFrameScriptDataItem&) { return "Image"; })
        .readOnly("name", [](const StillFrameScriptDataItem& item) { return item.name(); });
}
