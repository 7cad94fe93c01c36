#pragma once
// A small write-only XML model for the engine's debug and export dumps: a tree of
// elements with attributes and text values, saved as one ".xml" file in the
// game's 8-bit code page.
//
// Children are kept in lists, so a reference returned by an add operation stays
// valid for the life of its parent.

#include <list>
#include <string>
#include <string_view>
#include <vector>

class XmlNode {
public:
    static constexpr int MaxNameLength = 126;
    static constexpr int FormatBufferSize = 2048;

    // Names are cut to 126 characters; blanks, tabs, CR and LF become '_'.
    explicit XmlNode(const char* name);

    XmlNode& addChild(const char* name);
    // A child whose value is the formatted text (at most 2047 characters), stored
    // as it is, without escaping.
    XmlNode& addTextChild(const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Stores the formatted, escaped value under the name, replacing the value of an
    // attribute with exactly that name.
    void setAttribute(const char* name, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Stores the formatted, escaped text; an empty text removes the value.
    void setValue(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    const std::list<XmlNode>& children() const { return children_; }

    // Appends the element at `depth` to `out`.
    void write(std::string& out, int depth) const;

private:
    struct Attribute {
        std::string name;
        std::string value;
    };

    std::string name_;
    std::string value_;
    std::list<XmlNode> children_;
    std::vector<Attribute> attributes_;
};

class XmlDocument {
public:
    XmlNode& addNode(const char* name);

    // Writes the document to `path` with its extension replaced by ".xml",
    // creating missing folders. `visible` false asks for a hidden file, which this
    // platform does not have. The extra node, when given, is written after the
    // top-level elements. Returns false when nothing could be written.
    bool save(bool visible, const char* path, const char* doctype, const char* stylesheet,
              const XmlNode* extra = nullptr);

    void clear() { nodes_.clear(); }

    const std::list<XmlNode>& nodes() const { return nodes_; }
    // The path of the last save.
    const std::string& fileName() const { return fileName_; }

private:
    std::list<XmlNode> nodes_;
    std::string fileName_;
    std::string doctype_;
    std::string stylesheet_;
};

// Escapes a text for an XML value: the markup characters as entities, control
// characters, '!', 0x7F and the upper half as "&#x%04X;" of their UTF-16 value in
// the game's code page.
std::string escapeXml(std::string_view text);
