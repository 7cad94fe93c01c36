#pragma once
// Checks on the names datapack puts into a data root: every name must stay inside
// its folder and fit the fields of the package format.

#include <string>
#include <string_view>

namespace datapack {

// The text with every '\' turned into '/', as the engine reads names from data.
std::string withForwardSlashes(std::string_view text);

// Why a relative path from data would leave its folder (absolute, a drive, a ".."
// component); empty when it stays inside.
std::string relativePathProblem(std::string_view path);

// Why a packaged file's name (without extension), extension (with its '.') or mask
// cannot be stored; empty when it can.
std::string recordNameProblem(std::string_view name);
std::string extensionProblem(std::string_view extension);
std::string maskProblem(std::string_view mask);

} // namespace datapack
