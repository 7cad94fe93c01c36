/*
 * Each check returns a short text saying what is wrong, or an empty string when the value passes,
 * so callers test for emptiness and can put the text into their own message. The tests run in a
 * fixed order and the first failure is the one reported. Sizes are counted in bytes. Nothing here
 * touches the disk or keeps state.
 */
#include "tools/datapack/Names.h"

#include <algorithm>

namespace datapack {

namespace {

// The limits are repeated as digits in the messages below, so change both together.
constexpr std::size_t MaxRecordName = 63;
constexpr std::size_t MaxGroupText = 127;

// Names are stored byte for byte and compared byte-wise by the engine; plain
// printable ASCII keeps them the same in every code page.
bool printableAscii(std::string_view text)
{
    // Bytes above 0x7E fail whether char is signed or not: as negative values they miss the lower
    // bound, as positive ones the upper.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

} // namespace

std::string withForwardSlashes(std::string_view text)
{
    std::string result(text);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

std::string relativePathProblem(std::string_view path)
{
    const std::string forward = withForwardSlashes(path);
    if (!forward.empty() && forward.front() == '/')
        return "absolute path";
    if (forward.size() >= 2 && forward[1] == ':')
        return "path with a drive";
    std::size_t start = 0;
    // The bound includes the size, so the empty part after a trailing '/' is visited too; the last
    // part sets start past the end and stops the loop. Whole parts are compared: "a/../b" is
    // refused, "a/..b" passes.
    while (start <= forward.size()) {
        std::size_t end = forward.find('/', start);
        if (end == std::string::npos)
            end = forward.size();
        if (forward.compare(start, end - start, "..") == 0)
            return "path that leaves its folder (\"..\")";
        start = end + 1;
    }
    return {};
}

std::string recordNameProblem(std::string_view name)
{
    if (name.empty())
        return "empty name";
    if (name.size() > MaxRecordName)
        return "name longer than 63 characters";
    if (!printableAscii(name))
        return "name with characters other than printable ASCII";
    if (name.find_first_of("/\\") != std::string_view::npos)
        return "name with a path separator";
    return {};
}

std::string extensionProblem(std::string_view extension)
{
    // A lone "." is refused here as well, since at least one character must follow the dot.
    if (extension.size() < 2 || extension.front() != '.')
        return "no extension";
    if (extension.size() > MaxGroupText)
        return "extension longer than 127 characters";
    // '@' is refused because it divides extension from mask in a group such as .ext@m.
    if (!printableAscii(extension) || extension.find_first_of("@/\\") != std::string_view::npos)
        return "extension with '@', a separator or characters other than printable ASCII";
    return {};
}

std::string maskProblem(std::string_view mask)
{
    // An empty mask passes: it stands for a file directly in the package folder.
    if (mask.size() > MaxGroupText)
        return "mask folder name longer than 127 characters";
    if (!printableAscii(mask) || mask.find_first_of("@/\\") != std::string_view::npos)
        return "mask folder name with '@', a separator or characters other than printable ASCII";
    return {};
}

} // namespace datapack
