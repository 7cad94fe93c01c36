// "Variable" methods that build still-frame items from the node's "sf" child.

#include <lua.hpp>

#include "script/ScriptVariable.h"
#include "script/bind/Bind.h"
#include "stillframe/StillFrameItemBuilder.h"

void registerStillFrameItemBuilder(lua_State* state, StillFrameData& data)
{
    // The lambdas capture this pointer by value because they outlive the call and its reference
    // parameter; the container must therefore outlive the registered methods.
    StillFrameData* container = &data;
    bind::Class<ScriptVariable>(state, "Variable")
        .method("image_Create",
                [container](ScriptVariable& node) { return StillFrameItemBuilder(*container, node).createAll(); })
        .method("image_Replace",
                [container](ScriptVariable& node, const char* target, const char* element, bool rebuildText) {
                    return StillFrameItemBuilder(*container, node).replaceByName(target, element, rebuildText);
                })
        .method("image_Replace", [container](ScriptVariable& node, const char* target, double n, bool rebuildText) {
            // A number as third argument skips the name lookup of the overload above and goes
            // straight to build, where an index of 0 or less picks the single form.
            return StillFrameItemBuilder(*container, node).build(target, ScriptVariable::toIndex(n), rebuildText);
        });
}
