#pragma once
// The global variable tree the save-block target restores over, shared with the
// seed writer so that the seeds name variables the tree holds.

#include "tools/packwriter/VariableWriter.h"

namespace fuzzsupport {

inline packwriter::VariableNode globalsTree()
{
    packwriter::VariableNode root("root");
    root.array("system").text("SF_ui_title", "Title").number("speed", 1.5f).flag("debug", false);
    root.array("quest").number("stage", 0.0f).wide("note", u"page");
    root.table("table").array("name").text("1", "alpha").text("2", "beta");
    return root;
}

} // namespace fuzzsupport
