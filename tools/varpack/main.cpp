// varpack: compiles a readable list of script variables into the packed variable
// tree that the engine loads (".ptxt4").

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "tools/packwriter/VariableWriter.h"

namespace {

constexpr const char* Usage = R"(Usage: varpack SOURCE OUTPUT

Writes OUTPUT, a packed tree of script variables, from the text file SOURCE.
Each line of SOURCE is empty, a comment starting with '#', or

  PATH TYPE VALUE

PATH is a dotted path below the root ("system.SF_ui_title"); the nodes on the
way are made as arrays. TYPE is one of
  text    VALUE is the rest of the line, as 8-bit text
  wide    VALUE is the rest of the line (UTF-8), stored as UTF-16 text
  number  VALUE is a decimal number
  flag    VALUE is true or false

Exit status: 0 when OUTPUT was written, 1 for a bad line (every error names
its line), 2 for wrong usage.
)";

using packwriter::VariableNode;

// The UTF-16 form of UTF-8 text; false for malformed text.
bool utf8ToUtf16(std::string_view text, std::u16string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || i + extra >= text.size())
            return false;
        uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        i += extra + 1;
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
VariableNode& childArray(VariableNode& parent, std::string_view name)
{
    for (VariableNode& child : parent.children) {
        if (child.name == name)
            return child;
    }
    return parent.array(name);
}

// Adds one line's variable below the root; an error text when the line is bad.
std::string addLine(VariableNode& root, const std::string& line)
{
    std::istringstream words(line);
    std::string path;
    std::string type;
    words >> path >> type;
    std::string value;
    std::getline(words >> std::ws, value);
    if (path.empty() || type.empty())
        return "expected PATH TYPE VALUE";

    VariableNode* parent = &root;
    std::string_view rest = path;
    for (std::size_t dot; (dot = rest.find('.')) != std::string_view::npos; rest.remove_prefix(dot + 1)) {
        if (dot == 0)
            return "empty name in path [" + path + "]";
        parent = &childArray(*parent, rest.substr(0, dot));
    }
    if (rest.empty() || rest.size() > 63)
        return "bad last name in path [" + path + "]";

    if (type == "text") {
        parent->text(rest, value);
    } else if (type == "wide") {
        std::u16string wide;
        if (!utf8ToUtf16(value, wide))
            return "value is not UTF-8";
        parent->wide(rest, wide);
    } else if (type == "number") {
        char* end = nullptr;
        const float number = std::strtof(value.c_str(), &end);
        if (value.empty() || *end != '\0')
            return "bad number [" + value + "]";
        parent->number(rest, number);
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

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs(Usage, argc == 2 && std::string_view(argv[1]) == "--help" ? stdout : stderr);
        return argc == 2 && std::string_view(argv[1]) == "--help" ? 0 : 2;
    }
    std::ifstream source(argv[1]);
    if (!source) {
        std::cerr << argv[1] << ": cannot be read\n";
        return 1;
    }
    VariableNode root("root");
    bool good = true;
    std::string line;
    for (int number = 1; std::getline(source, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        const std::string error = addLine(root, line.substr(start));
        if (!error.empty()) {
            std::cerr << argv[1] << ":" << number << ": " << error << "\n";
            good = false;
        }
    }
    if (!good)
        return 1;
    const packwriter::Bytes bytes = packwriter::variableTree(root);
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!output.flush()) {
        std::cerr << argv[2] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
