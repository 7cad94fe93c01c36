// The Lua classes "IntersectionHelper" and "IntersectionHelperData2D" and the
// global "intersect".

#include "script/IntersectionHelper.h"
#include "script/ValueBindings.h"
#include "script/bind/Bind.h"

void registerIntersectionScript(lua_State* state, IntersectionHelper& helper)
{
    using Record = IntersectionHelperData2D;
    bind::Class<Record>(state, "IntersectionHelperData2D")
        .method("classof", [](const Record&) { return "IntersectionHelperData2D"; })
        .property("x", &Record::x)
        .property("y", &Record::y)
        .property("width", &Record::width)
        .property("height", &Record::height)
        .property("angle", &Record::angle)
        // Still-frame items are not reachable from scripts: whatever a script
        // passes for the item is no item, and the record stays as it was.
        .method("setup", [](Record& self, bind::Value, float marginX, float marginY) {
            return self.setup(nullptr, marginX, marginY);
        });

    // The records are changed in place; assigning to "box1" or "box2" is ignored.
    bind::Class<IntersectionHelper>(state, "IntersectionHelper")
        .method("classof", [](const IntersectionHelper&) { return "IntersectionHelper"; })
        .reference("box1", &IntersectionHelper::box1)
        .reference("box2", &IntersectionHelper::box2)
        .method("testBox2Box", &IntersectionHelper::testBox2Box);

    bind::setGlobal(state, "intersect", &helper);
}
