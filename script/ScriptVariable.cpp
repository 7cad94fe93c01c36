/*
 * Finds nodes in a variable tree, converts and replaces their values, and moves children between
 * trees. The node's type_ decides which value field counts, so the setters clear the texts before
 * they set type_ and the matching field. Appends read the old value through asWideString and end
 * in setWideString, while the index searches compare values converted by asString or asFloat. Path
 * lookups descend through childNamed, and reported failures go to reportError, which climbs the
 * parent_ links to name the node.
 */
#include "script/ScriptVariable.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <limits>

#include "core/Logger.h"
#include "core/TextUtils.h"
#include "script/VariablesCore.h"

namespace {

// Indexed by the Type value, so the order must follow the enum. TypeCount fixes the size: a type
// added without a name here would leave a null entry.
constexpr const char* VariableTypeNames[ScriptVariable::TypeCount] = {
    "empty", "boolean", "string", "wstring", "number", "invalid", "array", "2d-array",
};

constexpr const char* ErrorRule = "--------------------------------------------------------------------------------";

// The number with `digits` decimals, '.' as the decimal mark whatever the locale.
std::string fixedText(double value, int digits)
{
    // Large enough for the longest case: a sign, 309 whole digits of the largest double, the point
    // and the 127 decimals appendNumber allows make 438 characters.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    return std::string(buffer, result.ptr);
}

// The C library's text-to-number reading (leading blanks, a sign, decimal or
// "0x" hexadecimal, as much as reads as a number; 0 for garbage), with '.' as
// the decimal mark whatever the locale.
float textToNumber(std::string_view text)
{
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are consumed here.
    // For example "  +12.5abc" reads as 12.5.
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    // Stays 0 when nothing can be read, since from_chars then leaves it untouched and its result
    // is not checked.
    double value = 0.0;
    // The hex format of from_chars expects no prefix, so it is skipped: "-0x1A" gives -26. A bare
    // "0x" has no digits after it and takes the decimal branch, which reads its 0.
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X'))
        std::from_chars(first + 2, last, value, std::chars_format::hex);
    else
        std::from_chars(first, last, value);
    if (negative)
        value = -value;
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
        return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(value));
    return static_cast<float>(value);
}

// Searches the children from `first` to `last` (1-based) for the first match.
// Indexes below 1 and the first index past the last child are reported once.
template <class Match>
int indexWhere(ScriptVariable& node, int first, int last, Match matches)
{
    if (first > last)
        return 0;
    if (first < 1) {
        // Called only for its error block, as an index below 1 never has a child. With three
        // children, a search from -1 to 10 reports -1, tries 1 to 3, reports 4 and stops.
        node.childAt(first);
        first = 1;
    }
    for (int index = first; index <= last; ++index) {
        ScriptVariable* child = node.childAt(index);
        if (!child)
            break;
        if (matches(*child))
            return index;
    }
    return 0;
}

} // namespace

const char* ScriptVariable::typeName(int type)
{
    return type >= 0 && type < TypeCount ? VariableTypeNames[type] : VariableTypeNames[Invalid];
}

int ScriptVariable::toIndex(double value)
{
    // Converting NaN or an out-of-range double to int is undefined, so both are dealt with before
    // the cast. So -2.7 gives -2, and 1e12 gives 2147483647.
    if (std::isnan(value))
        return 0;
    const double clamped = std::clamp(value, static_cast<double>(std::numeric_limits<int>::min()),
                                      static_cast<double>(std::numeric_limits<int>::max()));
    return static_cast<int>(clamped);
}

ScriptVariable::ScriptVariable(std::string_view name, Type type) : type_(type)
{
    setName(name);
}

ScriptVariable::~ScriptVariable() = default;

void ScriptVariable::setName(std::string_view name)
{
    name_.assign(name.substr(0, MaxNameLength));
}

void ScriptVariable::setModified(bool on)
{
    if (on)
        flags_ |= ModifiedFlag;
    else
        flags_ &= ~ModifiedFlag;
}

// Does not look for an existing child of that name. With duplicates, childNamed finds the earliest
// one.
ScriptVariable& ScriptVariable::appendChild(std::string_view name, Type type)
{
    auto& child = children_.emplace_back(std::make_unique<ScriptVariable>(name, type));
    child->parent_ = this;
    return *child;
}

int ScriptVariable::width() const
{
    if (type_ == Array)
        return 1;
    if (type_ == Array2D)
        return static_cast<int>(children_.size());
    return 0;
}

int ScriptVariable::height() const
{
    if (type_ == Array)
        return static_cast<int>(children_.size());
    // The children of a 2d-array are its columns and their children the cells, so the first column
    // speaks for all of them.
    if (type_ == Array2D)
        return children_.empty() ? 0 : static_cast<int>(children_.front()->children_.size());
    return 0;
}

// Exact, case-sensitive comparison. Stored names are cut to 63 characters, so a longer path
// segment never matches.
ScriptVariable* ScriptVariable::childNamed(std::string_view name) const
{
    for (const auto& child : children_) {
        if (child->name_ == name)
            return child.get();
    }
    return nullptr;
}

ScriptVariable* ScriptVariable::get(const char* path)
{
    if (!path) {
        reportError("Then variable name pattern is NULL");
        return nullptr;
    }
    const std::string_view whole(path);
    const std::size_t dot = whole.find('.');
    // Without a dot, substr gets npos and takes the whole path.
    ScriptVariable* found = childNamed(whole.substr(0, dot));
    if (found && dot != std::string_view::npos) {
        const std::string rest(whole.substr(dot + 1));
        // Each level resolves one name and hands on the rest. If only "c" is missing in "a.b.c",
        // node b reports "c", then a reports "b.c", then this node reports the full path.
        found = found->get(rest.c_str());
    }
    if (!found)
        reportError("Variable path [%s] is invalid", path);
    return found;
}

ScriptVariable* ScriptVariable::find(std::string_view path) const
{
    std::size_t dot = path.find('.');
    ScriptVariable* node = childNamed(path.substr(0, dot));
    while (node && dot != std::string_view::npos) {
        path.remove_prefix(dot + 1);
        dot = path.find('.');
        node = node->childNamed(path.substr(0, dot));
    }
    return node;
}

bool ScriptVariable::test(const char* path) const
{
    if (!path)
        return reportError("Requested TEST pattern has NULL ptr");
    return find(path) != nullptr;
}

ScriptVariable* ScriptVariable::childAt(int index)
{
    if (index < 1 || static_cast<std::size_t>(index) > children_.size()) {
        reportError("Cannot find variable by index [%i]", index);
        return nullptr;
    }
    return children_[static_cast<std::size_t>(index - 1)].get();
}

// The index is 0-based here, unlike in childAt, and a bad one returns false without a message,
// leaving `out` unchanged.
bool ScriptVariable::getChildName(int index, std::string& out) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= children_.size())
        return false;
    out = children_[static_cast<std::size_t>(index)]->name_;
    return true;
}

int ScriptVariable::getChildIndex(const char* name) const
{
    if (!name || children_.empty())
        return -1;
    const auto& cells = children_.front()->children_;
    for (std::size_t index = 0; index < cells.size(); ++index) {
        if (cells[index]->name_ == name)
            return static_cast<int>(index);
    }
    return -1;
}

int ScriptVariable::indexOfText(std::string_view text, int first, int last)
{
    // Numbers compare in their six-decimal form, so a number 5 matches "5.000000" and not "5".
    return indexWhere(*this, first, last, [text](const ScriptVariable& child) { return child.asString() == text; });
}

int ScriptVariable::indexOfNumber(float number, int first, int last)
{
    // Text is converted first, so "5" matches 5, while unreadable text and arrays count as 0. The
    // comparison is exact, with no tolerance.
    return indexWhere(*this, first, last, [number](const ScriptVariable& child) { return child.asFloat() == number; });
}

bool ScriptVariable::asBool() const
{
    switch (type_) {
    case Boolean:
        return boolean_;
    case Number:
        return number_ != 0.0f;
    case String:
    case WideString: {
        const std::string text = asString();
        // Only these two exact spellings are false; "False", "0.0" and empty text are true.
        return text != "0" && text != "false";
    }
    default:
        return false;
    }
}

float ScriptVariable::asFloat() const
{
    switch (type_) {
    case Boolean:
        return boolean_ ? 1.0f : 0.0f;
    case Number:
        return number_;
    case String:
    case WideString:
        return textToNumber(asString());
    default:
        return 0.0f;
    }
}

std::string ScriptVariable::asString() const
{
    switch (type_) {
    case Empty:
        return {};
    case Boolean:
        return boolean_ ? "true" : "false";
    case String:
        return text_;
    case WideString:
        return toNarrow(wide_);
    case Number:
        return fixedText(number_, 6);
    default:
        // Arrays and invalid nodes have no text of their own and read as their type name, such as
        // "array".
        return typeName(type_);
    }
}

std::u16string ScriptVariable::asWideString() const
{
    return type_ == WideString ? wide_ : toWide(asString());
}

void ScriptVariable::clearValue()
{
    // boolean_ and number_ keep their contents, so a boolean or number node still reads the same
    // afterwards.
    text_ = std::string();
    wide_ = std::u16string();
}

void ScriptVariable::setBool(bool value)
{
    clearValue();
    type_ = Boolean;
    boolean_ = value;
}

void ScriptVariable::setString(std::string_view text)
{
    clearValue();
    type_ = String;
    text_.assign(text);
}

void ScriptVariable::setWideString(std::u16string_view text)
{
    clearValue();
    type_ = WideString;
    wide_.assign(text);
}

void ScriptVariable::setNumber(float value)
{
    clearValue();
    type_ = Number;
    number_ = value;
}

void ScriptVariable::appendWide(std::u16string_view addition)
{
    // Built in a separate copy because setWideString clears wide_ before assigning.
    std::u16string value = asWideString();
    value.append(addition);
    setWideString(value);
}

void ScriptVariable::appendInteger(int value)
{
    appendText(std::to_string(value));
}

void ScriptVariable::appendNumber(double value, int digits)
{
    // More decimals than the text can hold would only be cut off.
    const int decimals = std::clamp(digits, 0, static_cast<int>(MaxAddText));
    if (decimals == 0) {
        // The fraction is dropped, not rounded, and the int limits apply: 2.9 appends "2" and 3e9
        // appends "2147483647".
        appendInteger(toIndex(value));
        return;
    }
    const std::string text = fixedText(value, decimals);
    appendText(std::string_view(text).substr(0, MaxAddText));
}

void ScriptVariable::appendText(std::string_view text)
{
    appendWide(toWide(text));
}

void ScriptVariable::appendVariable(const ScriptVariable* other)
{
    if (other)
        appendWide(other->asWideString());
    else
        appendText(" <<NULL>> ");
}

bool ScriptVariable::copyTo(ScriptVariable& target) const
{
    // Relies on the enum order: Boolean, String, WideString and Number are the contiguous values 1
    // to 4.
    if (type_ < Boolean || type_ > Number) {
        engineLog().error("Can't copy variable [%s]: Type is invalid (%s)", name_.c_str(), typeName(type_));
        return false;
    }
    target.copyValueFrom(*this);
    return true;
}

void ScriptVariable::copyValueFrom(const ScriptVariable& source)
{
    if (&source == this)
        return;
    // Copies all value fields whatever the type. Name, flags, parent and children stay the
    // target's own.
    type_ = source.type_;
    boolean_ = source.boolean_;
    number_ = source.number_;
    text_ = source.text_;
    wide_ = source.wide_;
}

bool ScriptVariable::sameValue(const ScriptVariable& other) const
{
    if (type_ != other.type_)
        return false;
    switch (type_) {
    case Boolean:
        return boolean_ == other.boolean_;
    case String:
        return text_ == other.text_;
    case WideString:
        return wide_ == other.wide_;
    case Number:
        return number_ == other.number_;
    default:
        return true;
    }
}

void ScriptVariable::releaseTree()
{
    clearValue();
    children_.clear();
}

bool ScriptVariable::reportError(const char* format, ...) const
{
    // One byte more than the longest message, for the terminating zero.
    char message[MaxMessageLength + 1] = {};
    va_list args;
    va_start(args, format);
    formatTextV(message, sizeof message, format, args);
    va_end(args);

    Logger& log = engineLog();
    log.error("\n\n\n%s", ErrorRule);
    log.error("Reached error at variable [%s]", fullPath().c_str());
    // The finished text goes through "%s" so that percent signs from a path are not read as format
    // directives.
    log.error("%s", message);
    log.error("%s\n\n\n", ErrorRule);
    log.flush();
    return false;
}

const ScriptVariable* ScriptVariable::top() const
{
    const ScriptVariable* node = this;
    while (node->parent_)
        node = node->parent_;
    return node;
}

ScriptVariableTemplate* ScriptVariable::repository() const
{
    // Only the root's repository_ is consulted, so a subtree moved under another root follows that
    // root's repository.
    return top()->repository_;
}

std::string ScriptVariable::relativePath() const
{
    std::vector<const ScriptVariable*> chain;
    // Collects names from the node upwards and stops before the root, which has no parent; the
    // list is then walked backwards to put the topmost name first.
    for (const ScriptVariable* node = this; node->parent_; node = node->parent_)
        chain.push_back(node);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin())
            path += '.';
        path += (*it)->name_;
    }
    return path;
}

std::string ScriptVariable::fullPath() const
{
    const ScriptVariable* root = top();
    std::string path = root->repository_ ? std::string(root->repository_->scriptName()) + "." : std::string();
    path += root->name_;
    if (root != this)
        path += "." + relativePath();
    return path;
}

int ScriptVariable::descendantCount() const
{
    int count = 0;
    // Each child counts itself plus everything below it: two children, one of them with three
    // leaves, give (1 + 3) + (1 + 0) = 5.
    for (const auto& child : children_)
        count += 1 + child->descendantCount();
    return count;
}

void ScriptVariable::takeChildren(ScriptVariable& other)
{
    if (&other == this)
        return;
    for (auto& child : other.children_) {
        // Without the new parent link, the child's paths and repository lookup would still climb
        // the old tree. Only ownership moves, so pointers to the child stay valid.
        child->parent_ = this;
        children_.push_back(std::move(child));
    }
    // Drops the null pointers the moves left behind.
    other.children_.clear();
}

void ScriptVariable::takeAll(ScriptVariable& other)
{
    if (&other == this)
        return;
    // parent_ and repository_ are not taken, so this node keeps its own place in its tree.
    name_ = std::move(other.name_);
    copyValueFrom(other);
    flags_ = other.flags_;
    // Must come before takeChildren, which appends. `other` must not lie below this node, as this
    // would destroy it before its children are moved.
    children_.clear();
    takeChildren(other);
    other.name_.clear();
    other.releaseTree();
    other.type_ = Empty;
    other.flags_ = 0;
}
