/*
 * Builds a variable tree in which screen items, given element by element, are stored field by
 * field. The text, number and flag calls collect typed leaves on an SfElement and can be chained.
 * sfDescription then gathers the distinct field names and makes one list for each, where an
 * entry's position is its element's index.
 */
#include "tools/packwriter/StillFrameTreeWriter.h"

#include <algorithm>

namespace packwriter {

SfElement& SfElement::text(std::string_view field, std::string_view value)
{
    // Setting a field twice adds a second leaf instead of replacing the first, and sfDescription
    // uses the first one it finds.
    fields.emplace_back(std::string(field), VariableNode::String).textValue = value;
    return *this;
}

SfElement& SfElement::number(std::string_view field, float value)
{
    fields.emplace_back(std::string(field), VariableNode::Number).numberValue = value;
    return *this;
}

SfElement& SfElement::flag(std::string_view field, bool value)
{
    fields.emplace_back(std::string(field), VariableNode::Boolean).boolValue = value;
    return *this;
}

VariableNode sfDescription(std::string_view nodeName, const std::vector<SfElement>& elements)
{
    // Starting with "name" puts that list first, and makes it exist even when no element sets the
    // field.
    std::vector<std::string> order{"name"};
    for (const SfElement& element : elements) {
        for (const VariableNode& field : element.fields) {
            if (std::find(order.begin(), order.end(), field.name) == order.end())
                order.push_back(field.name);
        }
    }
    VariableNode node{std::string(nodeName)};
    VariableNode& sf = node.array("sf");
    for (const std::string& fieldName : order) {
        // Finds the element's own leaf for this field, or null when it has none. The pointer
        // refers into the elements, which are not changed here.
        const auto valueOf = [&fieldName](const SfElement& element) -> const VariableNode* {
            const auto found =
                std::find_if(element.fields.begin(), element.fields.end(),
                             [&fieldName](const VariableNode& field) { return field.name == fieldName; });
            return found == element.fields.end() ? nullptr : &*found;
        };
        // The length ends one past the last element that has the field. If only the second of
        // three elements has "x", that list gets an empty entry and then the value. The "name"
        // list covers every element regardless.
        std::size_t length = 0;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (valueOf(elements[i]) || fieldName == "name")
                length = i + 1;
        }
        VariableNode& list = sf.array(fieldName);
        for (std::size_t i = 0; i < length; ++i) {
            const VariableNode* value = valueOf(elements[i]);
            // An Empty entry holds the place of a missing value, so that later entries stay at
            // their element's index.
            VariableNode& entry = list.node(elements[i].name, value ? value->type : VariableNode::Empty);
            if (value) {
                entry.boolValue = value->boolValue;
                entry.textValue = value->textValue;
                entry.numberValue = value->numberValue;
            }
        }
    }
    return node;
}

} // namespace packwriter
