/*
 * Holds the trees of global and locale variables that scripts use, and saves the changes made to
 * the globals. Initialization hands both sets the package system and loads them; saving and
 * restoring globals need their root to exist. A save holds only modified nodes, each as a dotted
 * path and a value, and reading one lays those values over the tree already present. The
 * temporaries form a separate list, rebuilt on request.
 */
#include "script/VariablesCore.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "core/DataStream.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/StreamIO.h"

namespace {

// Changes only A to Z, whatever the locale, so "Menu.Quests" becomes "menu.quests" and other bytes
// stay as they are.
void lowerAscii(std::string& text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

using SavedRecord = std::pair<std::string, const ScriptVariable*>;

// The modified nodes in pre-order with their relative paths (the root's is
// empty). Paths longer than a save may hold are left out, with a message.
void collectModified(const ScriptVariable& node, const std::string& path, bool isRoot, std::vector<SavedRecord>& out)
{
    // The records point into the tree, so it must not change until they are written. A node that
    // is left out does not stop the walk through its children.
    if (node.modified()) {
        if (path.size() <= ScriptVariable::MaxPathLength)
            out.emplace_back(path, &node);
        else
            engineLog().error("Can't save variable [%.*s...]: path is too long",
                              static_cast<int>(ScriptVariable::MaxPathLength), path.c_str());
    }
    for (std::size_t n = 0; n < node.childCount(); ++n) {
        const ScriptVariable& child = node.child(n);
        // The root's name is kept out of the paths, because nodeAt searches from the root: child
        // "a" gets "a", and its child "b" gets "a.b".
        collectModified(child, isRoot ? child.name() : path + "." + child.name(), false, out);
    }
}

} // namespace

ScriptVariableTemplate::~ScriptVariableTemplate() = default;

// Creates the root on first use, so data can be read into a set that was never filled or was
// released.
ScriptVariable& ScriptVariableTemplate::ensureRoot()
{
    if (!root_) {
        root_ = std::make_unique<ScriptVariable>("root", ScriptVariable::Array);
        root_->setRepository(this);
    }
    return *root_;
}

ScriptVariable* ScriptVariableTemplate::nodeAt(std::string_view relativePath) const
{
    if (!root_)
        return nullptr;
    // The empty path means the root itself, matching the path collectModified gives it.
    return relativePath.empty() ? root_.get() : root_->find(relativePath);
}

// The stream holds a mount path followed by a tree. Both are read completely before the merge, so
// a failed read leaves the existing variables untouched.
int ScriptVariableTemplate::readResource(DataStream& stream, const char* name, int argument)
{
    const char* resource = name ? name : "";
    std::string mount;
    ScriptVariable tree;
    int total = streamio::readString16(stream, mount, ScriptVariable::MaxPathLength);
    if (total >= 0)
        streamio::accumulate(total, tree.read(stream));
    if (total < 0) {
        engineLog().error("Can't read script variables data from variable resource [%s]", resource);
        return total;
    }
    lowerAscii(mount);
    if (!ensureRoot().merge(tree, mount)) {
        engineLog().error("Fail, while attach variable [%s] data", tree.name().c_str());
        return -1;
    }
    return total;
}

// Accepts only argument 0 and refuses others before reading. The data goes into a separate tree
// first, so a failed read changes nothing in the set.
int ScriptVariableTemplate::readSingleFile(DataStream& stream, const char* name, int argument)
{
    if (argument != 0)
        return -1;
    ScriptVariable loaded;
    const int result = loaded.read(stream);
    if (result < 0) {
        engineLog().error("Can't read single-file variables [%s] data", name ? name : "");
        return result;
    }
    ensureRoot().takeAll(loaded);
    return result;
}

// Writes the whole tree, modified or not, unlike VariablesCore::write. The space reserved
// beforehand grows with the tree: 100 descendants ask for 6400.
int ScriptVariableTemplate::writeSingleFile(DataStream& stream, const char* name)
{
    if (!root_) {
        engineLog().error("Can't write single data package to %s: Create first", name ? name : "");
        return -1;
    }
    stream.reserve(64 * root_->descendantCount());
    return root_->write(stream);
}

// Needs setPackages first; without a package system nothing is loaded and the result is false.
bool ScriptVariableTemplate::initialize()
{
    if (!packages_) {
        engineLog().error("Can't initialize %s from single file", description());
        return false;
    }
    return loadAll(*packages_);
}

// Destroys the tree, so pointers to its nodes become invalid. nodeAt then returns null until a
// read creates a new root.
void ScriptVariableTemplate::release()
{
    root_.reset();
}

// Carries over the package source but not the variables; the caller owns the new set and can load
// it with initialize.
std::unique_ptr<ScriptVariableTemplate> ScriptGlobals::makeEmpty() const
{
    auto fresh = std::make_unique<ScriptGlobals>();
    fresh->setPackages(packages());
    return fresh;
}

std::unique_ptr<ScriptVariableTemplate> ScriptLocales::makeEmpty() const
{
    auto fresh = std::make_unique<ScriptLocales>();
    fresh->setPackages(packages());
    return fresh;
}

VariablesCore::VariablesCore()
    : globals_(std::make_unique<ScriptGlobals>()), locales_(std::make_unique<ScriptLocales>())
{
}

VariablesCore::~VariablesCore() = default;

bool VariablesCore::initialize(FilePackageSystem& packages)
{
    globals_->setPackages(&packages);
    locales_->setPackages(&packages);
    // Both results are stored before they are combined, so the locales are loaded even when the
    // globals fail.
    const bool globalsLoaded = globals_->initialize();
    const bool localesLoaded = locales_->initialize();
    return globalsLoaded && localesLoaded;
}

int VariablesCore::write(DataStream& stream) const
{
    const ScriptVariable* root = globals_->root();
    if (!root) {
        engineLog().error("[%s] data not created", globals_->description());
        return -1;
    }
    std::vector<SavedRecord> records;
    collectModified(*root, {}, true, records);

    // The count is taken after paths that are too long were dropped, so it equals the number of
    // records that follow.
    int total = streamio::write(stream, static_cast<uint32_t>(records.size()));
    if (total < 0)
        return total;
    for (const auto& [path, node] : records) {
        if (!streamio::accumulate(total, streamio::writeString32(stream, path)) ||
            !streamio::accumulate(total, node->writeValue(stream)))
            break;
    }
    return total;
}

// Works in two phases: all records are read into detached values, then applied. A failure in the
// first phase leaves the globals as they were. Variables the save does not mention keep their
// current values.
int VariablesCore::read(DataStream& stream)
{
    if (!globals_->root()) {
        engineLog().error("[%s] data not created", globals_->description());
        return -1;
    }
    uint32_t count = 0;
    int total = streamio::read(stream, count);
    if (total < 0)
        return total;
    std::vector<std::pair<std::string, std::unique_ptr<ScriptVariable>>> saved;
    for (uint32_t n = 0; n < count; ++n) {
        std::string path;
        auto value = std::make_unique<ScriptVariable>();
        if (!streamio::accumulate(total, streamio::readString32(stream, path, ScriptVariable::MaxPathLength)) ||
            !streamio::accumulate(total, value->readValue(stream)))
            return total;
        saved.emplace_back(std::move(path), std::move(value));
    }
    for (const auto& [path, value] : saved) {
        ScriptVariable* node = globals_->nodeAt(path);
        // A path that no longer exists costs only its own record; the rest is still applied and
        // the call succeeds.
        if (!node) {
            engineLog().error("Variable format changed: Ignoring deleted variable [%s]", path.c_str());
            continue;
        }
        node->copyValueFrom(*value);
        // Saves hold modified nodes only, so the mark carries a restored value into the next save.
        node->setModified(true);
    }
    return total;
}

// The default holds only when the key or its value is absent. Text without a leading number, or a
// number too large for int, leaves 0, and the result is limited to 0..MaxTempVarsCount: " +12x"
// gives 12 if the maximum allows it, "-5" gives 0.
int VariablesCore::readTempVarsCount(const IniFile& config)
{
    tempVarsCount_ = DefaultTempVarsCount;
    const IniCategory* section = config.find("script");
    const IniVariable* key = section ? section->find("temp_vars_count") : nullptr;
    if (key && key->hasValue()) {
        std::string_view text = key->value();
        // from_chars accepts neither leading blanks nor a plus sign, so both are skipped here. For
        // text of blanks alone the search returns npos, which min turns into the full length.
        text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        int value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        tempVarsCount_ = std::clamp(value, 0, MaxTempVarsCount);
    }
    return tempVarsCount_;
}

// Destroys the previous temporaries, so pointers to them become invalid. Names count from 1: a
// count of 3 gives locales_temp1 to locales_temp3, and 0 or less leaves the list empty.
std::vector<std::unique_ptr<ScriptVariable>>& VariablesCore::makeTemporaries(int count)
{
    temporaries_.clear();
    for (int n = 1; n <= count; ++n)
        temporaries_.push_back(std::make_unique<ScriptVariable>("locales_temp" + std::to_string(n)));
    return temporaries_;
}
