/*
 * Parses a text list of variables into nodes of a VariableNode tree. addVariableText reads the
 * lines, skips blanks and comments, and passes the rest to addVariableLine, which splits off path
 * and type, walks or creates the parent nodes and adds the value by its type. An error comes back
 * as text, with an empty string for success, and is stored with its line number. Reading goes on
 * after a bad line, so one pass reports them all.
 */
#include "tools/packwriter/VariableText.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace packwriter {

namespace {

// The UTF-16 form of UTF-8 text; false for malformed text.
bool variableTextUtf16(std::string_view text, std::u16string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits tell how many continuation bytes follow; -1 marks a byte that
        // can't start a character.
        const int extra = lead < 0x80           ? 0
                          : (lead >> 5) == 0x6  ? 1
                          : (lead >> 4) == 0xE  ? 2
                          : (lead >> 3) == 0x1E ? 3
                                                : -1;
        // The last byte needed is at i + extra, so this refuses a character that the end of the
        // text cuts off.
        if (extra < 0 || i + extra >= text.size())
            return false;
        // The mask keeps the lead byte's payload: 0x1F for one extra byte, 0x0F for two and 0x07
        // for three.
        uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        i += extra + 1;
        // Codes past 0xFFFF need a surrogate pair. For 0x1F600 the remainder is 0xF600, which
        // gives 0xD83D and 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return true;
}

// The child of that name, made as an array when it is missing.
VariableNode& variableTextChild(VariableNode& parent, std::string_view name)
{
    // The first child with the name is returned whatever its type, so lines sharing a path prefix
    // build below the same node.
    for (VariableNode& child : parent.children) {
        if (child.name == name)
            return child;
    }
    return parent.array(name);
}

// Adds one line's variable below the root; an error text when the line is bad.
std::string addVariableLine(VariableNode& root, const std::string& line)
{
    std::istringstream words(line);
    std::string path;
    std::string type;
    words >> path >> type;
    std::string value;
    // The value is the rest of the line after the blanks, so spaces inside it are kept. It stays
    // empty when nothing follows the type.
    std::getline(words >> std::ws, value);
    if (path.empty() || type.empty())
        return "expected PATH TYPE VALUE";

    VariableNode* parent = &root;
    std::string_view rest = path;
    // For "a.b.c" this steps into a and then b, leaving c in rest. The nodes on the way are made
    // here, before the type and value are checked.
    for (std::size_t dot; (dot = rest.find('.')) != std::string_view::npos; rest.remove_prefix(dot + 1)) {
        if (dot == 0)
            return "empty name in path [" + path + "]";
        parent = &variableTextChild(*parent, rest.substr(0, dot));
    }
    // An empty rest means the path ended in a dot.
    if (rest.empty() || rest.size() > 63)
        return "bad last name in path [" + path + "]";

    if (type == "text") {
        parent->text(rest, value);
    } else if (type == "wide") {
        std::u16string wide;
        if (!variableTextUtf16(value, wide))
            return "value is not UTF-8";
        parent->wide(rest, wide);
    } else if (type == "number") {
        char* end = nullptr;
        const float number = std::strtof(value.c_str(), &end);
        // strtof stops at the first character it can't use, so "2.5x" is caught by what is left
        // over. Empty text leaves nothing over and needs its own test.
        if (value.empty() || *end != '\0')
            return "bad number [" + value + "]";
        parent->number(rest, number);
    } else if (type == "table") {
        if (!value.empty())
            return "a table takes no value";
        // A table reuses a node that is already there and changes only its type, so children added
        // by earlier lines stay. The other types append a new child.
        variableTextChild(*parent, rest).type = VariableNode::Array2D;
    } else if (type == "flag") {
        if (value != "true" && value != "false")
            return "flag must be true or false";
        parent->flag(rest, value == "true");
    } else {
        return "unknown type [" + type + "]";
    }
    return {};
}

} // namespace

std::vector<VariableTextError> addVariableText(VariableNode& root, std::istream& text)
{
    std::vector<VariableTextError> errors;
    std::string line;
    // The number also counts skipped lines, so it matches what a text editor shows.
    for (int number = 1; std::getline(text, line); ++number) {
        // getline removes only the line feed, so a file with "\r\n" endings would otherwise leave
        // a carriage return in each value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        std::string error = addVariableLine(root, line.substr(start));
        if (!error.empty())
            errors.push_back({number, std::move(error)});
    }
    return errors;
}

} // namespace packwriter
