// Growing a variable tree: creating paths and merging other trees into it.

#include "core/Logger.h"
#include "script/ScriptVariable.h"

namespace {

// "where.name", cut to the longest path.
std::string joinedPath(const std::string& where, const std::string& name)
{
    // An empty `where` gets no leading dot: "" and "hp" give "hp". mergeUpdate uses the joined
    // text for its log lines alone, so cutting it does not change which nodes are merged.
    std::string path = where.empty() ? name : where + "." + name;
    if (path.size() > ScriptVariable::MaxPathLength)
        path.resize(ScriptVariable::MaxPathLength);
    return path;
}

} // namespace

ScriptVariable* ScriptVariable::addPath(std::string_view path)
{
    // Every segment is checked first, so a refused path creates nothing.
    for (std::string_view rest = path;;) {
        const std::size_t dot = rest.find('.');
        if (rest.substr(0, dot).size() > MaxNameLength)
            return nullptr;
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    ScriptVariable* node = this;
    for (std::string_view rest = path;;) {
        const std::size_t dot = rest.find('.');
        const std::string_view segment = rest.substr(0, dot);
        // Segments already present are reused and missing ones are made as Array nodes: with "a"
        // in place, "a.b.c" creates b and c and returns c.
        ScriptVariable* next = node->childNamed(segment);
        node = next ? next : &node->appendChild(segment, Array);
        if (dot == std::string_view::npos)
            return node;
        rest.remove_prefix(dot + 1);
    }
}

bool ScriptVariable::merge(ScriptVariable& source, std::string_view mountPath)
{
    const std::string mount(mountPath);
    if (mount.empty()) {
        mergeUpdate(source, name_);
        return true;
    }
    // This has to be settled before addPath runs, since afterwards the node exists in both cases
    // and a merge could not be told from a takeover.
    const bool exists = find(mount) != nullptr;
    ScriptVariable* target = exists ? find(mount) : addPath(mount);
    if (!target) {
        engineLog().error("Can't find node [%s]", mount.c_str());
        return false;
    }
    if (exists) {
        engineLog().warning("Merge variable [%s] to [%s]", mount.c_str(), mount.c_str());
        target->mergeUpdate(source, mount);
        return true;
    }
    // The node was made for this tree: it takes the tree over.
    target->copyValueFrom(source);
    // The source gives its children away here; when the node already existed, mergeUpdate copies
    // and leaves the source as it was.
    target->takeChildren(source);
    return true;
}

void ScriptVariable::mergeUpdate(const ScriptVariable& source, const std::string& where)
{
    // A modified node keeps its value, but the walk still goes on to its children, which are
    // judged one by one. Children the source lacks stay in place.
    if (!modified() && !sameValue(source)) {
        engineLog().info("Update variable value [%s]", where.c_str());
        copyValueFrom(source);
    }
    for (const auto& sourceChild : source.children_) {
        ScriptVariable* target = childNamed(sourceChild->name_);
        if (!target)
            target = &appendChild(sourceChild->name_, Array);
        target->mergeUpdate(*sourceChild, joinedPath(where, sourceChild->name_));
    }
}
