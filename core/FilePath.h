#pragma once
// A path held as components of at most 127 characters, with extension handling.
// The separator is '/'; a '\' in a text is read as '/'. A text that starts with
// '/' is absolute and starts the path again; it keeps its root when joined.

#include <string>
#include <vector>

class FilePath {
public:
    static constexpr int MaxComponentLength = 127;
    static constexpr int MaxTextLength = 2048;

    FilePath() = default;
    explicit FilePath(const char* text) { set(text); }

    // Adds the components of a path text (see the class comment).
    void set(const char* text);
    void append(const FilePath& other);
    // Joins the first `count` components (all when negative) with '/'; the first
    // component is always included.
    std::string toString(int count = -1) const;
    // Cuts the last component at its last '.'.
    void removeExtension();
    // Replaces the extension; `extension` includes its '.'.
    void setExtension(const char* extension);
    // Creates the missing folders, taking the last component as a file name.
    bool createDirectories() const;

    void clear();
    void removeLast();
    int count() const { return static_cast<int>(components_.size()); }
    const std::string& component(int index) const { return components_[static_cast<std::size_t>(index)]; }
    std::string& last() { return components_.back(); }
    bool absolute() const { return absolute_; }

private:
    std::vector<std::string> components_;
    bool absolute_ = false;
};

// True when the path exists and is not a folder.
bool fileExists(const char* path);
// Creates the missing folders of a path held as text (the last component is a file name).
bool createDirectoriesFor(const char* path);
