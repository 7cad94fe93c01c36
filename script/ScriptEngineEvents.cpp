// The script event queue and the immediate calls of events.

#include <vector>

#include "core/Logger.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"

bool ScriptEngine::queueEvent(const ScriptEvent& event)
{
    if (core_.eventsBlocked()) {
        engineLog().gameError("SCRIPT: event [%s] blocked: disabled by engine at this time", event.callText().c_str());
        return false;
    }
    events_.push_back(event);
    return true;
}

// A refusal by queueEvent is logged there and not passed on to the caller.
bool ScriptEngine::postEvent(ScriptEvent& event, std::string_view name)
{
    event.setName(name);
    queueEvent(event);
    return true;
}

bool ScriptEngine::fireEvent(const char* functionName)
{
    if (functionName && *functionName)
        queueEvent(ScriptEvent(functionName));
    return true;
}

bool ScriptEngine::callEventNow(ScriptEvent& event, std::string_view name)
{
    event.setName(name, ScriptEvent::FieldSize - 2);
    return callEvent(event);
}

// Makes no eventsBlocked check of its own, so an event queued before a block still runs when
// processEvents reaches it.
bool ScriptEngine::callEvent(const ScriptEvent& event)
{
    const std::string callText = event.callText();
    if (!hasFunction(event.function()))
        return false;
    // Field 0 is the function name and does not count: six fields pass, seven are refused.
    if (event.argumentCount() - 1 > MaxEventArguments)
        return engineLog().error("Invalid %s [%s]: Args count is to big", event.name(), callText.c_str());

    lua_State* L = state();
    const int top = lua_gettop(L);
    bool called = false;
    try {
        // These pointers lead into the event, which must stay unchanged until the call returns.
        std::vector<const char*> arguments;
        for (std::size_t i = 1; i < event.argumentCount(); ++i)
            arguments.push_back(event.argument(i));
        std::string error;
        called = callFunction(L, event.function(), arguments, arguments.empty() ? Handler::Installed : Handler::Plain,
                              error);
        if (!called) {
            engineLog().gameError("Exception %s(%s): %s", event.name(), callText.c_str(), error.c_str());
            logTraceback();
        }
    } catch (...) {
        engineLog().gameError("Exception %s(%s)", event.name(), callText.c_str());
        called = false;
    }
    lua_settop(L, top);
    return called;
}

void ScriptEngine::processEvents()
{
    // The limit keeps events that post further events from looping without end: 120 queued ones
    // take passes of 50, 50 and 20.
    for (int i = 0; i < EventsPerPass && !events_.empty(); ++i) {
        // Taken off the queue before the call, because the script may post events while it runs.
        const ScriptEvent event = std::move(events_.front());
        events_.pop_front();
        // Local copies make sure the same word and bit are restored even if setQueuedCallFlag is
        // called meanwhile.
        uint32_t* flags = queuedCallFlags_;
        const uint32_t bit = queuedCallBit_;
        const uint32_t previous = flags ? *flags & bit : 0;
        if (flags)
            *flags |= bit;
        callEvent(event);
        // Restores this bit alone: with flags 0100 and bit 0001 the event sees 0101 and leaves
        // 0100, while its changes to other bits stay.
        if (flags)
            *flags = (*flags & ~bit) | previous;
    }
}

void ScriptEngine::clearEvents()
{
    events_.clear();
}

void ScriptEngine::setQueuedCallFlag(uint32_t* flags, uint32_t bit)
{
    queuedCallFlags_ = flags;
    queuedCallBit_ = bit;
}
