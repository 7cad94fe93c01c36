/*
 * Splits path texts into components, joins them back, swaps extensions and creates missing folders
 * on disk. Text enters through set, which adds a relative text to what the path already holds, so
 * a reused object needs clear first. The joined text goes to the platform layer, which does the
 * checking and creating. The two free functions at the end serve callers that hold plain text.
 */
#include "core/FilePath.h"

#include <algorithm>
#include <cstring>

#include "core/Logger.h"
#include "platform/system/System.h"

namespace {

// Joins the first `count` components (0 allowed) with '/', led by '/' when absolute.
std::string joinLeading(const FilePath& path, int count)
{
    std::string text = path.absolute() ? "/" : "";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += '/';
        text += path.component(i);
    }
    return text;
}

} // namespace

// A null, empty or over-long text is ignored whole and leaves the path as it was.
void FilePath::set(const char* text)
{
    if (!text || !text[0])
        return;
    const std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(MaxTextLength))
        return;

    std::string work;
    work.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Quotes are dropped before the root test, so a quoted "/a" still counts as absolute.
        if (text[i] != '"')
            work += text[i];
    }
    // Only a real '/' makes the text absolute; a leading '\' from data stays relative.
    if (!work.empty() && work[0] == '/') {
        components_.clear();
        absolute_ = true;
    }

    std::size_t start = 0;
    while (start <= work.size()) {
        std::size_t end = work.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = work.size();
        // Empty pieces are skipped, so "a//b\c/" gives a, b and c; longer pieces are cut to 127
        // characters without a message.
        if (end > start)
            components_.emplace_back(work, start, std::min<std::size_t>(end - start, MaxComponentLength));
        start = end + 1;
    }
}

void FilePath::append(const FilePath& other)
{
    // An absolute path starts the path again, as it does in set.
    if (other.absolute_) {
        components_.clear();
        absolute_ = true;
    }
    components_.insert(components_.end(), other.components_.begin(), other.components_.end());
}

std::string FilePath::toString(int count) const
{
    if (components_.empty())
        return absolute_ ? "/" : "";
    if (count < 1)
        count = count < 0 ? this->count() : 1;
    return joinLeading(*this, std::min(count, this->count()));
}

void FilePath::removeExtension()
{
    if (components_.empty())
        return;
    std::string& name = components_.back();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return;
    // A name such as ".ini" becomes an empty component, which count() still includes.
    if (dot == 0)
        engineLog().error("FILEPATH [%s] DELETED TO NULL", toString().c_str());
    name.erase(dot);
}

void FilePath::setExtension(const char* extension)
{
    removeExtension();
    if (components_.empty() || !extension)
        return;
    std::string& name = components_.back();
    name += extension;
    if (name.size() > static_cast<std::size_t>(MaxComponentLength))
        name.resize(MaxComponentLength);
}

bool FilePath::createDirectories() const
{
    if (components_.empty())
        return absolute_;
    const int folders = count() - 1;
    // The root of an absolute path always exists; a relative path needs its first folder.
    const int shortest = absolute_ ? 0 : 1;
    if (folders < shortest)
        return true;

    // Searches upward for the deepest folder that exists, then creates downward from there. For
    // "a/b/c/f.txt" with just "a" present, folders is 3, existing falls to 1, and the loop below
    // makes "a/b" and "a/b/c".
    int existing = folders;
    while (existing >= shortest && !platform::system::isDirectory(joinLeading(*this, existing)))
        --existing;
    if (existing < shortest)
        return false;

    for (int depth = existing + 1; depth <= folders; ++depth) {
        if (!platform::system::createDirectory(joinLeading(*this, depth)))
            return false;
    }
    return true;
}

void FilePath::clear()
{
    components_.clear();
    absolute_ = false;
}

void FilePath::removeLast()
{
    if (!components_.empty())
        components_.pop_back();
}

bool fileExists(const char* path)
{
    return path && path[0] && platform::system::isFile(path);
}

bool createDirectoriesFor(const char* path)
{
    // A text that set refuses leaves an empty relative path, so the answer is false.
    return FilePath(path).createDirectories();
}
