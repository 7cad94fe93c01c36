#pragma once
// Writers for script variable data: the stored form of a variable tree (the
// ".ptxt4" single file), the compiled resource (".txt4": a mount path and a
// tree) and the save-game block of modified variables. Nodes are written
// exactly as given (a type outside the known ones, an over-long name) so that
// tests can build damaged data as easily as good data.
//
//     packwriter::VariableNode root("root");
//     root.array("system").text("SF_ui_title", "Title").number("speed", 2.5f);
//     packwriter::Bytes file = packwriter::variableTree(root);

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/packwriter/PackWriter.h"

namespace packwriter {

struct VariableNode {
    enum Type : int32_t {
        Empty = 0,
        Boolean = 1,
        String = 2,
        WideString = 3,
        Number = 4,
        Invalid = 5,
        Array = 6,
        Array2D = 7,
    };

    explicit VariableNode(std::string name = {}, int32_t type = Array) : name(std::move(name)), type(type) {}

    // Append a child and return it, for building below it. Children are kept in
    // a list, so a returned reference stays valid while siblings are added.
    VariableNode& array(std::string_view childName) { return node(childName, Array); }
    VariableNode& table(std::string_view childName) { return node(childName, Array2D); }
    VariableNode& node(std::string_view childName, int32_t childType);

    // Append a leaf and return this node, for adding its siblings.
    VariableNode& flag(std::string_view childName, bool value);
    VariableNode& text(std::string_view childName, std::string_view value);
    VariableNode& wide(std::string_view childName, std::u16string_view value);
    VariableNode& number(std::string_view childName, float value);
    VariableNode& leaf(std::string_view childName, int32_t childType);

    std::string name;  // its length goes into one byte (the low 8 bits)
    int32_t type = Array;
    bool boolValue = false;
    std::string textValue;     // at most 65535 bytes
    std::u16string wideValue;  // at most 65535 UTF-16 units
    float numberValue = 0.0f;
    std::list<VariableNode> children;
};

// The type and the value as stored for the node's type (nothing for the types
// without value, and for types outside the known ones).
void writeVariableValue(ByteWriter& out, const VariableNode& node);
// The node and its descendants: u8 name length, name, the value, u32 child
// count, the children.
void writeVariableTree(ByteWriter& out, const VariableNode& node);

// The single packed file: one tree.
Bytes variableTree(const VariableNode& root);
// A compiled resource: u16 mount path length, mount path, the tree.
Bytes variableResource(std::string_view mountPath, const VariableNode& tree);

// One saved variable: its relative path and its type and value (the node's name
// and children are not saved).
using SavedVariable = std::pair<std::string, VariableNode>;
// The save-game block: u32 count, then per variable u32 path length, path, value.
Bytes savedVariables(const std::vector<SavedVariable>& variables);

} // namespace packwriter
