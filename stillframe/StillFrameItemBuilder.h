#pragma once
// Builds still-frame items from a description in script variables: the child
// "sf" of a node lists the fields of one or more items, each field a child of
// "sf" holding one value per item (its list form) or a single value. A build
// applies the fields in a fixed order and stops at the first failing step,
// leaving what the earlier steps did (a created item stays in the container).

class ScriptVariable;
class StillFrameData;

class StillFrameItemBuilder {
public:
    StillFrameItemBuilder(StillFrameData& data, ScriptVariable& node) : data_(data), node_(node) {}

    // Every element of the description, each attempted; false when any failed.
    bool createAll();
    // The element of that name among the children of the first field.
    bool replaceByName(const char* target, const char* element, bool rebuildText);
    // Builds element n (from 1; 0 or less: the single form) as a new item, or
    // updates the named target item when there is one.
    bool build(const char* target, int n, bool rebuildText);

private:
    StillFrameData& data_;
    ScriptVariable& node_;
};

struct lua_State;

// The methods "image_Create" and "image_Replace" of the script class
// "Variable", building into the given container.
void registerStillFrameItemBuilder(lua_State* state, StillFrameData& data);
