/*
 * Builds variable trees in memory and stores them as bytes. The builder methods all append through
 * node, and writeVariableTree walks the result depth first, using writeVariableValue for each
 * node's type and value. The single file and the compiled resource share that tree form, the
 * resource with a mount path in front. The save block calls writeVariableValue directly, as it
 * stores a flat list of paths and values.
 */
#include "tools/packwriter/VariableWriter.h"

#include <cstring>

namespace packwriter {

VariableNode& VariableNode::node(std::string_view childName, int32_t childType)
{
    // Nothing looks for an existing child, so adding the same name twice gives two children.
    return children.emplace_back(std::string(childName), childType);
}

VariableNode& VariableNode::leaf(std::string_view childName, int32_t childType)
{
    // The child's value members keep their defaults, so a Number leaf made this way is stored as
    // 0.
    node(childName, childType);
    return *this;
}

VariableNode& VariableNode::flag(std::string_view childName, bool value)
{
    node(childName, Boolean).boolValue = value;
    return *this;
}

VariableNode& VariableNode::text(std::string_view childName, std::string_view value)
{
    node(childName, String).textValue = value;
    return *this;
}

VariableNode& VariableNode::wide(std::string_view childName, std::u16string_view value)
{
    node(childName, WideString).wideValue = value;
    return *this;
}

VariableNode& VariableNode::number(std::string_view childName, float value)
{
    node(childName, Number).numberValue = value;
    return *this;
}

void writeVariableValue(ByteWriter& out, const VariableNode& node)
{
    // The type is written even when no value follows, so an Array puts just these four bytes here.
    out.i32(node.type);
    switch (node.type) {
    case VariableNode::Boolean:
        out.u8(node.boolValue ? 1 : 0);
        break;
    case VariableNode::String:
        out.string16(node.textValue);
        break;
    case VariableNode::WideString:
        // The length counts UTF-16 units, not bytes or characters: a surrogate pair counts as 2
        // and takes four bytes.
        out.u16(static_cast<uint16_t>(node.wideValue.size()));
        for (char16_t unit : node.wideValue)
            out.u16(static_cast<uint16_t>(unit));
        break;
    case VariableNode::Number: {
        uint32_t bits = 0;
        // Copying the bits keeps the exact float, including the payload of a NaN.
        std::memcpy(&bits, &node.numberValue, sizeof bits);
        out.u32(bits);
        break;
    }
    default:
        break;
    }
}

void writeVariableTree(ByteWriter& out, const VariableNode& node)
{
    out.u8(static_cast<uint8_t>(node.name.size()));
    out.bytes(node.name);
    writeVariableValue(out, node);
    // The count comes before the children, and a leaf writes 0. A childless Array named "root"
    // therefore takes 1 + 4 + 4 + 4 = 13 bytes.
    out.u32(static_cast<uint32_t>(node.children.size()));
    for (const VariableNode& child : node.children)
        writeVariableTree(out, child);
}

Bytes variableTree(const VariableNode& root)
{
    ByteWriter out;
    writeVariableTree(out, root);
    return out.take();
}

Bytes variableResource(std::string_view mountPath, const VariableNode& tree)
{
    ByteWriter out;
    out.string16(mountPath);
    writeVariableTree(out, tree);
    return out.take();
}

Bytes savedVariables(const std::vector<SavedVariable>& variables)
{
    ByteWriter out;
    out.u32(static_cast<uint32_t>(variables.size()));
    for (const auto& [path, value] : variables) {
        // The path length takes four bytes here, unlike the one-byte length of a node's name in a
        // tree.
        out.u32(static_cast<uint32_t>(path.size()));
        out.bytes(path);
        writeVariableValue(out, value);
    }
    return out.take();
}

} // namespace packwriter
