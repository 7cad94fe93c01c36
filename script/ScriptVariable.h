#pragma once
// One node of a script variable tree: a named, typed value (boolean, 8-bit text,
// wide text or number) with ordered children. Game settings, tables and the
// script state that survives saving live in such trees; scripts and engine code
// reach nodes by dotted path ("system.SF_ui_title") or 1-based child index.
//
// Children are owned one by one, so a pointer or reference to a node stays valid
// when siblings are added; it dies only with the node itself (releaseTree, or a
// repository reloading its tree). Scripts holding a node that died get a Lua
// error through the node's lifetime token instead of touching freed memory.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/bind/Lifetime.h"

class DataStream;
class ScriptVariableTemplate;

class ScriptVariable : public bind::Lifetime {
public:
    enum Type : int32_t {
        Empty = 0,
        Boolean = 1,
        String = 2,
        WideString = 3,
        Number = 4,
        Invalid = 5,
        Array = 6,
        Array2D = 7,
    };
    static constexpr int TypeCount = 8;

    static constexpr std::size_t MaxNameLength = 63;
    // Longest dotted path (mount paths, saved paths, tools.ini keys).
    static constexpr std::size_t MaxPathLength = 1023;
    // Longest formatted error message.
    static constexpr std::size_t MaxMessageLength = 2047;
    // Deepest tree the stored form may describe; deeper input is refused.
    static constexpr int MaxStoredDepth = 256;
    // Longest text an "add" of a number appends.
    static constexpr std::size_t MaxAddText = 127;

    static constexpr uint32_t ModifiedFlag = 2;

    // The type's name as scripts read it and the dump writes it; "invalid" for a
    // value outside the types.
    static const char* typeName(int type);
    // A script number as an index, count or integer: cut toward zero and held to
    // the int range (0 for NaN).
    static int toIndex(double value);

    explicit ScriptVariable(std::string_view name = {}, Type type = Empty);
    ~ScriptVariable();
    ScriptVariable(const ScriptVariable&) = delete;
    ScriptVariable& operator=(const ScriptVariable&) = delete;

    const std::string& name() const { return name_; }
    // Cut to MaxNameLength characters.
    void setName(std::string_view name);
    Type type() const { return type_; }
    uint32_t flags() const { return flags_; }
    bool modified() const { return (flags_ & ModifiedFlag) != 0; }
    void setModified(bool on);

    ScriptVariable* parent() const { return parent_; }
    std::size_t childCount() const { return children_.size(); }
    // 0-based; the index must be below childCount().
    ScriptVariable& child(std::size_t index) const { return *children_[index]; }
    // Appends a child (name cut to MaxNameLength) and returns it.
    ScriptVariable& appendChild(std::string_view name, Type type = Empty);

    // 1 for an array, the column count for a 2d-array, 0 otherwise.
    int width() const;
    // The element count for an array, the first column's cell count for a 2d-array.
    int height() const;

    // The descendant at a dotted path; an error block for every level that fails.
    ScriptVariable* get(const char* path);
    // Whether a dotted path exists; a missing node is not reported.
    bool test(const char* path) const;
    // The descendant at a dotted path, or null; nothing is reported.
    ScriptVariable* find(std::string_view path) const;
    // A field of an item list below `node`: with n >= 0 the element n + 1 of the
    // list at `path`, with n < 0 the node at `path` itself. Unless `skipTest` is
    // set, a missing path (or a list too short) gives null without a message.
    static ScriptVariable* getIndexed(int n, ScriptVariable* node, const char* path, bool skipTest);
    // The child at a 1-based index, or null after an error block.
    ScriptVariable* childAt(int index);
    bool getChildName(int index, std::string& out) const;
    // The smallest 1-based child index from `first` to `last` whose value as text
    // equals `text` (or whose value as a number equals `number`); 0 when none.
    // A missing index is reported once, and the search stops at the last child.
    int indexOfText(std::string_view text, int first, int last);
    int indexOfNumber(float number, int first, int last);
    // The 0-based index of the named child of the first child, or -1.
    int getChildIndex(const char* name) const;

    bool asBool() const;
    float asFloat() const;
    std::string asString() const;
    std::u16string asWideString() const;

    // Replace the value and the type; the modified flag is left alone.
    void setBool(bool value);
    void setString(std::string_view text);
    void setWideString(std::u16string_view text);
    void setNumber(float value);
    // Frees the text value and keeps the type.
    void clearValue();
    // Append to the value as wide text; the node becomes a wide string holding its
    // old value as wide text followed by the addition.
    void appendWide(std::u16string_view addition);
    void appendInteger(int value);
    // With `digits` decimals (a negative count taken as 0), the text cut to
    // MaxAddText characters; 0 digits print the whole part.
    void appendNumber(double value, int digits);
    void appendText(std::string_view text);
    // The other node's value as wide text; " <<NULL>> " for none.
    void appendVariable(const ScriptVariable* other);
    // Copies this node's type and value into `target`; only booleans, texts and
    // numbers can be copied (logged refusal otherwise).
    bool copyTo(ScriptVariable& target) const;
    // Takes the type and value of `source` (the children stay).
    void copyValueFrom(const ScriptVariable& source);
    // Equal types and equal values; values of the valueless types always match.
    bool sameValue(const ScriptVariable& other) const;

    // Frees the text value and every child; the type stays.
    void releaseTree();
    // Writes an error block naming this node's full path; returns false.
    bool reportError(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // "globals" or "locales" for a node in a repository, then every name from the
    // tree's top down to this node ("globals.root.system.SF_ui_title"). A node
    // outside the repositories gives the names only.
    std::string fullPath() const;
    // The names below the repository root, joined with "." (empty for the root).
    std::string relativePath() const;
    // The repository holding the node's tree, or null.
    ScriptVariableTemplate* repository() const;
    // Marks the node as the root of a repository.
    void setRepository(ScriptVariableTemplate* repository) { repository_ = repository; }
    // Nodes below this one.
    int descendantCount() const;

    // Reloads the node's name, value and children from its repository's resources;
    // false, with the node unchanged, when the node is in no repository or the
    // resources cannot be loaded or lack it. The modified flag stays as it is.
    bool restoreFromResource();
    // Exchange of the leaves below the node with tools.ini (the path table's slot).
    // A leaf's key is the prefix (when not empty), the node's name and the names
    // down to the leaf, joined with ".". Keys longer than an INI name are refused.
    bool toolsSave(const char* section, const char* prefix) const;
    bool toolsLoad(const char* section, const char* prefix);
    // Writes the node as an XML file to the variable dump path, or with
    // `valueFile` to the dump's "__value" path, named after the full path.
    void dump(bool valueFile) const;

    // The stored form of the node and its descendants. Reading replaces this
    // node's name, type, value, flags and children only when the whole tree was
    // read; a damaged tree leaves the node as it was.
    int read(DataStream& stream);
    int write(DataStream& stream) const;
    // The stored type and value alone (u32 type, value by type), as in save games.
    // Reading leaves the node as it was when it fails.
    int readValue(DataStream& stream);
    int writeValue(DataStream& stream) const;

    // Creates the missing nodes of a dotted path (new nodes are arrays) and returns
    // the node at its end; null, with the tree unchanged, when a segment is longer
    // than a name may be.
    ScriptVariable* addPath(std::string_view path);
    // Merges `source` into the node at `mountPath` below this node (empty: this
    // node). A node created for the mount takes over the source's value and
    // children (the source is left empty); an existing one is updated: values of
    // nodes that are not modified follow the source, missing children are added.
    bool merge(ScriptVariable& source, std::string_view mountPath);
    // Moves every child of `other` to the end of this node's children.
    void takeChildren(ScriptVariable& other);
    // Takes name, type, value, flags and children of `other`, which is left empty.
    void takeAll(ScriptVariable& other);

private:
    int readNode(DataStream& stream, int depth);
    // Reads a stored type and value straight into this node.
    int readValueFields(DataStream& stream);
    void mergeUpdate(const ScriptVariable& source, const std::string& where);
    ScriptVariable* childNamed(std::string_view name) const;
    const ScriptVariable* top() const;

    std::string name_;
    bool boolean_ = false;
    float number_ = 0.0f;
    std::string text_;
    std::u16string wide_;
    uint32_t flags_ = 0;
    Type type_ = Empty;
    std::vector<std::unique_ptr<ScriptVariable>> children_;
    ScriptVariable* parent_ = nullptr;
    ScriptVariableTemplate* repository_ = nullptr;
};
