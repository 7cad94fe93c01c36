#pragma once
// The readable list of script variables that varpack compiles: one variable a
// line, "PATH TYPE VALUE", PATH dotted below the root (the nodes on the way
// made as arrays), TYPE text, wide (UTF-8, stored as UTF-16), number, flag or
// table; empty lines and lines starting with '#' are passed over.

#include <istream>
#include <string>
#include <vector>

#include "tools/packwriter/VariableWriter.h"

namespace packwriter {

// A bad line of a list: its number, from 1, and what is wrong with it.
struct VariableTextError {
    int line = 0;
    std::string what;
};

// Adds the variables of the list to `root`; the bad lines, none when every
// line was good.
std::vector<VariableTextError> addVariableText(VariableNode& root, std::istream& text);

} // namespace packwriter
