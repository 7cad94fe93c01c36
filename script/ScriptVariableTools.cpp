// Variable operations that reach outside the tree: reloading from the resources,
// the tools.ini exchange and the XML dump.

#include <algorithm>
#include <string>

#include "core/CoreServices.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "core/XmlDocument.h"
#include "platform/system/System.h"
#include "script/ScriptVariable.h"
#include "script/VariablesCore.h"

namespace {

// Longest tools.ini key: the variable path limit, held to what an INI name holds.
constexpr std::size_t MaxToolsKey = std::min<std::size_t>(ScriptVariable::MaxPathLength, IniVariable::MaxNameLength);

// Calls `visit` with every leaf below (and including) `node` and its key. A
// node whose key is too long is refused with its whole subtree.
template <class Node, class Visit>
void forEachLeaf(Node& node, const std::string& key, Visit& visit)
{
    // The key grows with each level, so a key too long here would be longer still below; refusing
    // the subtree loses no key that would fit.
    if (key.size() > MaxToolsKey) {
        engineLog().error("Tools variable key is too long [%s]", key.c_str());
        return;
    }
    // A node with children is not visited itself, so a value it holds is neither saved nor loaded.
    if (node.childCount() == 0) {
        visit(node, key);
        return;
    }
    for (std::size_t n = 0; n < node.childCount(); ++n)
        forEachLeaf(node.child(n), key + "." + node.child(n).name(), visit);
}

std::string toolsKey(const char* prefix, const std::string& name)
{
    // A null or empty prefix adds no dot: "p" and "hp" give "p.hp", "" and "hp" give "hp".
    return prefix && *prefix ? std::string(prefix) + "." + name : name;
}

void dumpInto(XmlNode& parent, const ScriptVariable& node)
{
    XmlNode& element = parent.addChild("var");
    // Names and values are passed as arguments to "%s", so a percent sign in them is not taken as
    // a format.
    element.setAttribute("id", "%s", node.name().c_str());
    element.setAttribute("type", "%s", ScriptVariable::typeName(node.type()));
    for (std::size_t n = 0; n < node.childCount(); ++n)
        dumpInto(element, node.child(n));
    // The value element follows the child elements; a node of type Empty gets none.
    if (node.type() != ScriptVariable::Empty)
        element.addChild("value").setValue("%s", node.asString().c_str());
}

} // namespace

bool ScriptVariable::restoreFromResource()
{
    const ScriptVariableTemplate* owner = repository();
    if (!owner)
        return false;
    // A second repository is loaded and searched before this node is touched, so each failing step
    // returns with the current tree intact.
    const std::unique_ptr<ScriptVariableTemplate> fresh = owner->makeEmpty();
    if (!fresh->initialize())
        return false;
    ScriptVariable* source = fresh->nodeAt(relativePath());
    if (!source)
        return false;
    // The old tree goes first, then the new children move over from `fresh`, which must stay alive
    // until the name and value have been copied, since it owns `source`.
    releaseTree();
    takeChildren(*source);
    setName(source->name());
    copyValueFrom(*source);
    return true;
}

bool ScriptVariable::toolsSave(const char* section, const char* prefix) const
{
    const std::string path = enginePaths()[PathTable::ToolsIni];
    IniFile ini;
    // A missing file means starting with an empty IniFile. An existing one has to be read first,
    // since the whole file is written again and its other sections would be lost; if reading
    // fails, nothing is written.
    if (platform::system::isFile(path) && ini.read(path.c_str(), false) < 0) {
        engineLog().error("Failed read INI data from [%s]", path.c_str());
        return false;
    }
    IniCategory& category = ini.category(section);
    auto store = [&category](const ScriptVariable& leaf, const std::string& key) {
        category.variable(key.c_str(), false).setText(leaf.asString().c_str());
    };
    forEachLeaf(*this, toolsKey(prefix, name_), store);
    if (ini.write(path.c_str(), 0) < 0) {
        engineLog().error("Failed write INI data to [%s]", path.c_str());
        return false;
    }
    return true;
}

bool ScriptVariable::toolsLoad(const char* section, const char* prefix)
{
    const std::string path = enginePaths()[PathTable::ToolsIni];
    if (!platform::system::isFile(path)) {
        engineLog().error("Can't read tools variable: [tools.ini] NOT exist");
        return false;
    }
    IniFile ini;
    if (ini.read(path.c_str(), false) < 0) {
        engineLog().error("Failed read INI data from [%s]", path.c_str());
        return false;
    }
    const IniCategory* category = ini.find(section);
    auto load = [category](ScriptVariable& leaf, const std::string& key) {
        // A leaf without a stored key keeps its value, and a missing section is treated the same
        // way for every leaf, so the call still returns true.
        const IniVariable* stored = category ? category->find(key.c_str()) : nullptr;
        if (!stored)
            return;
        // The leaf's present type decides how the stored text is read, so loading does not change
        // types. Types without a case, such as WideString, stay as they are.
        switch (leaf.type()) {
        case Boolean: {
            bool value = leaf.asBool();
            stored->getBool(value, value);
            leaf.setBool(value);
            break;
        }
        case Number: {
            float value = leaf.asFloat();
            stored->getFloat(value, value);
            leaf.setNumber(value);
            break;
        }
        case String:
            leaf.setString(stored->getText(leaf.asString().c_str()));
            break;
        default:
            break;
        }
    };
    forEachLeaf(*this, toolsKey(prefix, name_), load);
    return true;
}

void ScriptVariable::dump(bool valueFile) const
{
    // A node that belongs to no repository is not dumped; this line is logged instead.
    if (!repository()) {
        engineLog().info("Could locate current variable");
        return;
    }
    const std::string path = fullPath();
    engineLog().info("Dump script variable [%s]", path.c_str());
    PathTable& paths = enginePaths();
    paths.set(PathTable::VariableDumpName, path.c_str());
    XmlDocument document;
    dumpInto(document.addNode("globals"), *this);
    document.save(false, paths[valueFile ? PathTable::VariableValueDump : PathTable::VariableDump], nullptr,
                  "R:\\.doc\\xsl\\vardump.xsl");
}
