#pragma once
// The "sf" description of screen items as a variable tree: a node whose child
// "sf" holds one list per field, each with one value per element, the values
// named after their elements. The list "name" comes first (its children name
// the elements); the others follow in the order the elements first use them.
// An element without a field gets an empty value in that list, or nothing when
// no later element has the field, so the list ends before it.
//
//     packwriter::SfElement play("play");
//     play.text("name", "menu").text("image", "button").number("x", 100.0f);
//     root.children.push_back(packwriter::sfDescription("menu", {play}));

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/packwriter/VariableWriter.h"

namespace packwriter {

struct SfElement {
    explicit SfElement(std::string name) : name(std::move(name)) {}

    SfElement& text(std::string_view field, std::string_view value);
    SfElement& number(std::string_view field, float value);
    SfElement& flag(std::string_view field, bool value);

    std::string name;
    // Each field's value as a leaf node named after the field.
    std::vector<VariableNode> fields;
};

// The node `nodeName` holding the "sf" child of the elements.
VariableNode sfDescription(std::string_view nodeName, const std::vector<SfElement>& elements);

} // namespace packwriter
