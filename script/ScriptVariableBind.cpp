// The Lua class "Variable" and the globals through which scripts reach the
// variable repositories.

#include <string>
#include <string_view>

#include <lua.hpp>

#include "core/Logger.h"
#include "script/VariablesCore.h"
#include "script/bind/Bind.h"

namespace {

using Node = ScriptVariable;

// Steps of "get": a path or a 1-based index below a node that may be null.
Node* step(Node* node, const char* path)
{
    // The "get" lambdas take the node by pointer, so a null one arrives here, is logged, and comes
    // back as nullptr for the caller to pass on.
    if (!node) {
        engineLog().error("Requested variable object has NULL ptr");
        return nullptr;
    }
    return node->get(path);
}

Node* step(Node* node, double index)
{
    if (!node) {
        engineLog().error("Request variable object at NULL ptr");
        return nullptr;
    }
    return node->childAt(Node::toIndex(index));
}

// Serves the four two-argument forms of "get": the types of `first` and `second` pick the matching
// step overload at compile time, so names and indices can be mixed, as in get("rows", 2).
template <class A, class B>
Node* getTwo(Node* self, A first, B second)
{
    Node* found = step(self, first);
    if (found)
        found = step(found, second);
    // Either step may have failed. With a null `self` this is the second message, after the one
    // from step, and it goes to the engine log because there is no node whose reportError could be
    // called.
    if (!found) {
        if (self)
            self->reportError("Script variable child has NULL PTR");
        else
            engineLog().error("Script variable child has NULL PTR");
    }
    return found;
}

// The child at a 1-based index, without any message.
Node* childQuiet(const Node& node, double index)
{
    const int position = Node::toIndex(index);
    // The position is tested as an int before the cast, since 0 or a negative number would turn
    // into a huge std::size_t. With three children, index 3 gives child(2), while 0 and 4 give
    // nullptr.
    return position >= 1 && static_cast<std::size_t>(position) <= node.childCount()
               ? &node.child(static_cast<std::size_t>(position - 1))
               : nullptr;
}

bool nullTestObject()
{
    engineLog().error("Request variable object test at NULL ptr");
    return false;
}

// A variable cleared away while a script still holds it: "get" and "test"
// report and answer as for a null object (nil, false); its other members raise
// the error.
int useClearedVariable(lua_State* L, std::string_view member, int first, int count)
{
    // The arguments are tested first: one that is neither a string nor a number gives -1 before
    // anything is logged or pushed. The returns of 1 further down are the count of values pushed.
    for (int n = first; n < first + count; ++n) {
        if (lua_type(L, n) != LUA_TSTRING && lua_type(L, n) != LUA_TNUMBER)
            return -1;
    }
    const bool path = count > 0 && lua_type(L, first) == LUA_TSTRING;
    if (member == "Variable:get" && (count == 1 || count == 2)) {
        // The argument only picks the overload and so its message; step returns at the null node
        // before looking at it.
        if (path)
            step(nullptr, "");
        else
            step(nullptr, 0.0);
        // A two-step "get" on a null node logs twice in getTwo, so the same second message is
        // added here.
        if (count == 2)
            engineLog().error("Script variable child has NULL PTR");
        lua_pushnil(L);
        return 1;
    }
    if (member == "Variable:test" && (count == 1 || count == 2)) {
        // Of the "test" forms only the one with a single path has its own message; an index or a
        // second argument leads to nullTestObject, as in the registered lambdas.
        if (count == 1 && path)
            engineLog().error("Requested TEST variable object at NULL ptr");
        else
            nullTestObject();
        lua_pushboolean(L, 0);
        return 1;
    }
    return -1;
}

bool hasChildren(const Node* node, double count)
{
    const int wanted = Node::toIndex(count);
    // A null node or a count of zero or less gives false, so callers can pass the result of a
    // failed lookup. A node with three children passes for counts 1 to 3.
    return node && wanted > 0 && node->childCount() >= static_cast<std::size_t>(wanted);
}

// The node at a path below `self`, without a message for a missing one.
Node* findQuiet(Node& self, const char* path)
{
    return self.test(path) ? self.find(path) : nullptr;
}

bind::Results pushValue(const Node& node, lua_State* L)
{
    // Types without a case here push nil, so one value is on the stack on each path, matching the
    // returned {1}.
    switch (node.type()) {
    case Node::Boolean:
        lua_pushboolean(L, node.asBool() ? 1 : 0);
        break;
    case Node::Number:
        lua_pushnumber(L, node.asFloat());
        break;
    case Node::String:
    case Node::WideString: {
        const std::string text = node.asString();
        lua_pushlstring(L, text.data(), text.size());
        break;
    }
    default:
        lua_pushnil(L);
        break;
    }
    return {1};
}

// A script assigns "value": the node is marked modified and takes the value's
// type; a change of type is reported but done all the same.
void assignValue(Node& node, bind::Value value)
{
    // The mark is set even if the new value equals the old one or is nil. mergeUpdate skips the
    // value of a modified node, so a script's assignment survives a later merge.
    node.setModified(true);
    switch (value.type()) {
    case LUA_TBOOLEAN:
        if (node.type() != Node::Boolean)
            node.reportError("New cell value has another type");
        node.setBool(lua_toboolean(value.state, value.index) != 0);
        break;
    case LUA_TNUMBER:
        if (node.type() != Node::Number)
            engineLog().gameError("New cell value has another type");
        // The number is converted to float, so whole numbers above 16777216 may lose their last
        // digits.
        node.setNumber(bind::detail::toArithmetic<float>(lua_tonumber(value.state, value.index)));
        break;
    case LUA_TSTRING: {
        // A WideString node counts as another type too: it is reported and then given plain text.
        if (node.type() != Node::String)
            node.reportError("New cell value has another type");
        std::size_t length = 0;
        const char* text = lua_tolstring(value.state, value.index, &length);
        node.setString(std::string_view(text, length));
        break;
    }
    // nil clears the value without a message, and so does a table, function or object.
    default:
        node.clearValue();
        break;
    }
}

// "get" and "test" take the node by pointer and deal with null in their bodies, whereas the rest
// take a reference. Forms that share a name differ in the number or types of their arguments, so a
// new one must not match the signature of a form already there.
void registerVariableClass(lua_State* L)
{
    bind::Class<Node>(L, "Variable")
        .method("classof", [](const Node&) { return "Variable"; })
        .readOnly("id", [](const Node& node) { return node.name(); })
        .property("value", pushValue, assignValue)
        .readOnly("type", [](const Node& node) { return Node::typeName(node.type()); })
        .method("width", [](const Node& node) { return node.width(); })
        .method("height", [](const Node& node) { return node.height(); })

        .method("get", [](Node* self, const char* path) { return step(self, path); })
        .method("get", [](Node* self, double index) { return step(self, index); })
        .method("get", [](Node* self, double a, double b) { return getTwo(self, a, b); })
        .method("get", [](Node* self, double a, const char* b) { return getTwo(self, a, b); })
        .method("get", [](Node* self, const char* a, double b) { return getTwo(self, a, b); })
        .method("get", [](Node* self, const char* a, const char* b) { return getTwo(self, a, b); })

        .method("test",
                [](Node* self, const char* path) {
                    if (!self) {
                        engineLog().error("Requested TEST variable object at NULL ptr");
                        return false;
                    }
                    return self->test(path);
                })
        .method("test", [](Node* self, double index) { return self ? childQuiet(*self, index) != nullptr : nullTestObject(); })
        .method("test",
                [](Node* self, double index, double count) {
                    return self ? hasChildren(childQuiet(*self, index), count) : nullTestObject();
                })
        .method("test",
                [](Node* self, double index, const char* path) {
                    if (!self)
                        return nullTestObject();
                    Node* child = childQuiet(*self, index);
                    return child && child->test(path);
                })
        .method("test",
                [](Node* self, const char* path, double count) {
                    return self ? hasChildren(findQuiet(*self, path), count) : nullTestObject();
                })
        .method("test",
                [](Node* self, const char* path, const char* inner) {
                    if (!self)
                        return nullTestObject();
                    Node* node = findQuiet(*self, path);
                    return node && node->test(inner);
                })

        .method("getIndexByValue",
                [](Node& self, std::string_view text, double first) {
                    // With no `last`, the search is bounded by height(): on a variable of height
                    // 5, getIndexByValue("a", 2) passes 2 and 5.
                    return self.indexOfText(text, Node::toIndex(first), self.height());
                })
        .method("getIndexByValue",
                [](Node& self, std::string_view text, double first, double last) {
                    return self.indexOfText(text, Node::toIndex(first), Node::toIndex(last));
                })
        .method("getIndexByValue",
                [](Node& self, double number, double first) {
                    // The number is narrowed to float, the precision assignValue stores, so that a
                    // value such as 0.1 set by a script can match.
                    return self.indexOfNumber(static_cast<float>(number), Node::toIndex(first), self.height());
                })
        .method("getIndexByValue",
                [](Node& self, double number, double first, double last) {
                    return self.indexOfNumber(static_cast<float>(number), Node::toIndex(first), Node::toIndex(last));
                })

        .method("add", [](Node& self, double value) { self.appendInteger(Node::toIndex(value)); })
        .method("add", [](Node& self, double value, double digits) { self.appendNumber(value, Node::toIndex(digits)); })
        .method("add", [](Node& self, std::string_view text) { self.appendText(text); })
        .method("add", [](Node& self, const Node* other) { self.appendVariable(other); })

        .method("clear", [](Node& self) { self.releaseTree(); })
        .method("copy", [](const Node& self, Node& target) { return self.copyTo(target); })
        .method("dump", [](const Node& self, bool valueFile) { self.dump(valueFile); })
        .method("restore_from_resource", [](Node& self) { return self.restoreFromResource(); })
        .method("tools_save",
                [](const Node& self, const char* section, const char* prefix) { return self.toolsSave(section, prefix); })
        .method("tools_load",
                [](Node& self, const char* section, const char* prefix) { return self.toolsLoad(section, prefix); })
        .whenDestroyed(useClearedVariable);
}

} // namespace

bool registerScriptVariables(lua_State* state, VariablesCore& variables)
{
    registerVariableClass(state);
    bind::setGlobal(state, "globals", variables.globals().root());
    bind::setGlobal(state, "locales", variables.locales().root());
    // Each temporary becomes a global under its own name(), so those names are not fixed here as
    // "globals" and "locales" are.
    for (const auto& temporary : variables.makeTemporaries(variables.tempVarsCount()))
        bind::setGlobal(state, temporary->name().c_str(), temporary.get());
    return true;
}
