/*
 * Follows script events from the single record through the queue to the call in Lua, and then the
 * tables that tie an object's events to handler functions. The queue copies an event when it is
 * posted and calls it later from processEvents, while callEvent, callEventNow and the fire method
 * of a handler table call at once. Handler tables are also checked in their stored form, alone and
 * inside the script block of a save, where a damaged input has to leave the old contents as they
 * were. The Lua recorder writes its calls into seen, which most queue tests read back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "script/bind/Bind.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using namespace scripttest;
using packwriter::ByteWriter;
using packwriter::Bytes;
using testsupport::LogWatch;

// An object with a handler table, bound to Lua as "TestOwner".
struct TestOwner : bind::Lifetime {
    // The handler table puts this text into its messages, as in "event struct
    // TestOwner::[door].onAction".
    static constexpr const char* ScriptTypeName = "struct TestOwner";
    std::string name = "door";
    ScriptEventHandlers<TestOwner> handlers;
};

// Not bound to Lua: handing it to a script fails in engine code.
struct UnboundOwner : bind::Lifetime {
    // The name is there for the messages, although Lua has no class for this type.
    static constexpr const char* ScriptTypeName = "struct UnboundOwner";
    ScriptEventHandlers<UnboundOwner> handlers;
};

constexpr int Action = static_cast<int>(S_EVENT::onAction);

Bytes savedBytes(const MemoryStream& stream)
{
    return Bytes(stream.data(), stream.data() + stream.size());
}

std::unique_ptr<MemoryStream> savedStream(const Bytes& bytes)
{
    auto stream = std::make_unique<MemoryStream>();
    // Writing is skipped for no bytes, so an empty input becomes an empty stream. Otherwise the
    // stream is rewound below, since writing leaves the position at the end.
    if (!bytes.empty())
        stream->write(bytes.data(), static_cast<int>(bytes.size()));
    stream->setPosition(0);
    return stream;
}

// A stored handler table with the given names (empty: no handler).
Bytes storedTable(const std::vector<std::pair<int, std::string>>& names)
{
    ByteWriter out;
    for (int i = 0; i < ScriptEventCount; ++i) {
        std::string name;
        for (const auto& [index, text] : names) {
            if (index == i)
                name = text;
        }
        // An entry is written for every event, also for those without a handler. If an index is
        // given twice, the later name wins because the search does not stop at the first.
        out.string16(name);
    }
    return out.take();
}

// Scripts that record the calls they get in the global "seen".
constexpr const char* Recorder =
    "seen = {}\n"
    "function rec(...) seen[#seen + 1] = table.concat({...}, ' ') end\n"
    "function fails(a) error('failed ' .. a) end\n"
    "function chain(n) rec('chain' .. n); if n + 0 < 3 then sendEvent('chain', n + 1) end end\n"
    "function seen_text() return table.concat(seen, ',') end\n";

// Starts the engine with the recorder script. rec joins the arguments of a call with blanks and
// seen_text joins the calls with commas, so "first a,,third" stands for three calls, the second
// without arguments. chain(1) posts further events until it has reached 3.
class ScriptEventQueue : public ScriptTest {
protected:
    void SetUp() override { start({{"recorder", Recorder, ""}}); }
    std::string seen() { return eval("seen_text()"); }
    void clearSeen() { ASSERT_EQ(run("seen = {}"), ""); }
};

TEST(ScriptEventRecord, CallText)
{
    // An event with neither function nor arguments reads NULL. One with an argument but no
    // function name still lists the argument.
    EXPECT_EQ(ScriptEvent().callText(), "NULL");
    EXPECT_EQ(ScriptEvent("f").callText(), "f();");
    EXPECT_EQ(ScriptEvent("f", {"a", "b"}).callText(), "f('a', 'b');");
    EXPECT_EQ(ScriptEvent("", {"x"}).callText(), "('x');");
}

TEST(ScriptEventRecord, FieldsAreCutToTheirSize)
{
    const std::string longText(200, 'x');
    ScriptEvent event(longText, {longText});
    // The function name keeps 126 characters and an argument 127. Arguments count from 1, so
    // argument(1) is the one given to the constructor.
    EXPECT_EQ(std::string(event.function()), std::string(126, 'x'));
    EXPECT_EQ(std::string(event.argument(1)), std::string(127, 'x'));
    // A zero byte ends the text: five bytes go in and only ab remains.
    event.addArgument(std::string("ab\0cd", 5));
    EXPECT_STREQ(event.argument(2), "ab");
    event.setName(longText);
    EXPECT_EQ(std::string(event.name()), std::string(127, 'x'));
    event.setName("short");
    EXPECT_STREQ(event.name(), "short");
    // The second parameter lowers the limit for this call to 126 characters.
    event.setName(longText, 126);
    EXPECT_EQ(std::string(event.name()), std::string(126, 'x'));
}

TEST_F(ScriptEventQueue, QueuedEventsAreCopiesCalledAfterTheFrame)
{
    {
        ScriptEvent event("rec", {"first", "a"});
        EXPECT_TRUE(engine().postEvent(event, "Dialog.onStarted"));
        // postEvent writes the name into the caller's event too. The argument added afterwards
        // must not reach the queue, which has its own copy and also outlives this block.
        EXPECT_STREQ(event.name(), "Dialog.onStarted");
        event.addArgument("changed later");
    }
    EXPECT_TRUE(engine().fireEvent("rec"));
    EXPECT_TRUE(engine().fireEvent(""));
    EXPECT_TRUE(engine().fireEvent(nullptr));
    EXPECT_TRUE(engine().queueEvent(ScriptEvent("rec", {"third"})));
    // Three and not five: an empty or null function name is accepted with true but nothing is
    // queued for it.
    EXPECT_EQ(engine().queuedEvents(), 3u);
    EXPECT_EQ(seen(), "");
    engine().processEvents();
    EXPECT_EQ(seen(), "first a,,third");
    EXPECT_EQ(engine().queuedEvents(), 0u);
}

TEST_F(ScriptEventQueue, APassRunsAtMostFiftyEventsOldestFirst)
{
    for (int i = 0; i < 120; ++i)
        engine().queueEvent(ScriptEvent("rec", {std::to_string(i)}));
    std::vector<std::string> expected;
    // The 120 events need three passes of at most 50. The size of expected is the number of the
    // next event and runs on from pass to pass, so the second pass has to show 50 to 99.
    for (const int count : {50, 50, 20}) {
        clearSeen();
        engine().processEvents();
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (!text.empty())
                text += ',';
            text += std::to_string(static_cast<int>(expected.size()));
            expected.push_back(text);
        }
        EXPECT_EQ(seen(), text);
    }
    EXPECT_EQ(engine().queuedEvents(), 0u);
}

TEST_F(ScriptEventQueue, EventsPostedByAnEventRunInTheSamePassWhileThereIsRoom)
{
    engine().queueEvent(ScriptEvent("chain", {"1"}));
    engine().processEvents();
    EXPECT_EQ(seen(), "chain1,chain2,chain3");

    clearSeen();
    // 49 plain events and chain(1) fill the pass of 50. The chain(2) posted by the last one finds
    // no room and waits; the next pass runs it and the chain(3) it posts.
    for (int i = 0; i < 49; ++i)
        engine().queueEvent(ScriptEvent("rec", {"x"}));
    engine().queueEvent(ScriptEvent("chain", {"1"}));
    engine().processEvents();
    EXPECT_EQ(engine().queuedEvents(), 1u);
    engine().processEvents();
    EXPECT_EQ(eval("seen[#seen]"), "chain3");
}

TEST_F(ScriptEventQueue, BlockedEventsAreRefusedButQueuedOnesStillRun)
{
    engine().queueEvent(ScriptEvent("rec", {"before"}));
    core.setEventsBlocked(true);
    LogWatch log;
    // queueEvent answers false when blocked, while fireEvent still answers true, so only the log
    // tells that its event was dropped.
    EXPECT_FALSE(engine().queueEvent(ScriptEvent("rec", {"during", "x"})));
    EXPECT_TRUE(engine().fireEvent("rec"));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "SCRIPT: event [rec('during', 'x');] blocked: disabled by engine at this time",
                               "SCRIPT: event [rec();] blocked: disabled by engine at this time",
                           }));
    EXPECT_EQ(log.recordOf(log.texts()[0]).category, LogCategory::Game);
    // Blocking stops new events from entering the queue. The one queued earlier is seen once, over
    // one pass during the block and one after it.
    engine().processEvents();
    core.setEventsBlocked(false);
    engine().processEvents();
    EXPECT_EQ(seen(), "before");
}

TEST_F(ScriptEventQueue, LongArgumentsArriveCut)
{
    engine().queueEvent(ScriptEvent("rec", {std::string(200, 'a')}));
    ASSERT_EQ(run("sendEvent('rec', string.rep('b', 200))"), "");
    engine().processEvents();
    // Both ways into the queue, from C++ and from sendEvent in Lua, cut the argument from 200 to
    // 127 characters.
    EXPECT_EQ(eval("#seen[1]"), "127");
    EXPECT_EQ(eval("#seen[2]"), "127");
}

TEST_F(ScriptEventQueue, AtMostFiveArgumentsFollowTheFunction)
{
    ScriptEvent five("rec", {"1", "2", "3", "4", "5"});
    EXPECT_TRUE(engine().callEvent(five));
    EXPECT_EQ(seen(), "1 2 3 4 5");

    ScriptEvent six("rec", {"1", "2", "3", "4", "5"});
    // The record itself accepts a sixth argument. It is the call that refuses it, so the message
    // can still list all six.
    six.addArgument("6");
    six.setName("Dialog.onStarted");
    LogWatch log;
    EXPECT_FALSE(engine().callEvent(six));
    EXPECT_TRUE(log.asError("Invalid Dialog.onStarted [rec('1', '2', '3', '4', '5', '6');]: Args count is to big"));
    // sendEvent raises no error for six arguments. The refusal comes when the queue is processed,
    // and an event without a name is called "script event" in the message.
    ASSERT_EQ(run("sendEvent('rec', 1, 2, 3, 4, 5, 6)"), "");
    engine().processEvents();
    EXPECT_TRUE(log.asError("Invalid script event [rec('1', '2', '3', '4', '5', '6');]: Args count is to big"));
    EXPECT_EQ(seen(), "1 2 3 4 5");
}

TEST_F(ScriptEventQueue, FailingEventsAreConsumedAndTheQueueGoesOn)
{
    ScriptEvent failing("fails", {"here"});
    engine().postEvent(failing, "Timer.onTime");
    engine().queueEvent(ScriptEvent("missing"));
    engine().queueEvent(ScriptEvent());
    engine().queueEvent(ScriptEvent("rec", {"after"}));
    LogWatch log;
    engine().processEvents();
    EXPECT_EQ(seen(), "after");
    const auto texts = log.texts();
    // The failing call writes two records, the message and the traceback; the missing function and
    // the event without a function write one each. The last event still runs, so a failure does
    // not stop the pass.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Exception Timer.onTime(fails('here');): package/recorder:3: failed here");
    EXPECT_EQ(log.recordOf(texts[0]).category, LogCategory::Game);
    EXPECT_EQ(texts[1].rfind("stack traceback:", 0), 0u);
    EXPECT_EQ(texts[2], "Can't call undefined script function [missing]");
    EXPECT_EQ(texts[3], "Can't call NULL Lua function");
    EXPECT_EQ(lua_gettop(state()), 0);
}

TEST_F(ScriptEventQueue, AnEventWithoutArgumentsReportsItsCallSite)
{
    ASSERT_EQ(run("function plain() error('plain') end"), "");
    LogWatch log;
    // The name passed in is cut to 126 characters. Without arguments the message gets the call
    // site in front, which the failing event with an argument in the test above does not have.
    EXPECT_FALSE(engine().callEventNow(*std::make_unique<ScriptEvent>("plain"), std::string(200, 'n')));
    EXPECT_EQ(log.texts().at(0), "Exception " + std::string(126, 'n') + "(plain();): test:1 > test:1: plain");
}

TEST_F(ScriptEventQueue, QueuedCallsMayLoadScenesImmediateCallsMayNot)
{
    // The bit 0x10 stands for other state in the same word, which must come through untouched. 0x2
    // is the bit the engine raises around queued calls.
    uint32_t sessionFlags = 0x10;
    engine().setQueuedCallFlag(&sessionFlags, 0x2);
    bind::function(state(), "loadAllowed", [&sessionFlags]() { return (sessionFlags & 0x2) != 0; });
    ASSERT_EQ(run("function probe() rec(tostring(loadAllowed())) end"), "");
    engine().queueEvent(ScriptEvent("probe"));
    engine().processEvents();
    EXPECT_TRUE(engine().callEventNow(*std::make_unique<ScriptEvent>("probe"), "now"));
    // The queued call sees the bit set and the immediate one does not. Afterwards the word is back
    // at 0x10.
    EXPECT_EQ(seen(), "true,false");
    EXPECT_EQ(sessionFlags, 0x10u);

    // The bit is already set before the pass this time. It has to be set afterwards as well, so
    // the engine must restore the earlier value and not just clear the bit.
    sessionFlags = 0x12;
    engine().queueEvent(ScriptEvent("probe"));
    engine().processEvents();
    EXPECT_EQ(sessionFlags, 0x12u);
    // The engine holds a pointer to a local variable and belongs to the fixture, which lives
    // longer, so the pointer is taken back before the function ends.
    engine().setQueuedCallFlag(nullptr, 0);
}

TEST_F(ScriptEventQueue, TheEventNumbersAreGlobals)
{
    // Each event name is a Lua global holding its number, so scripts can use onAction for 6. There
    // are 24 events, 0 to 23, and a number outside gives a null name.
    for (int i = 0; i < ScriptEventCount; ++i)
        EXPECT_EQ(eval(scriptEventName(i)), std::to_string(i)) << scriptEventName(i);
    EXPECT_STREQ(scriptEventName(6), "onAction");
    EXPECT_STREQ(scriptEventName(23), "onScrollYLimitLeave");
    EXPECT_EQ(scriptEventName(24), nullptr);
    EXPECT_EQ(scriptEventName(-1), nullptr);
}

TEST(ScriptEventHandlerTable, AHandlerIsSetOnce)
{
    TestOwner owner;
    EXPECT_STREQ(owner.handlers.get(Action), "");
    EXPECT_TRUE(owner.handlers.set(Action, "open_door", owner.name));
    EXPECT_STREQ(owner.handlers.get(Action), "open_door");

    LogWatch log;
    // The first handler stays, and the refusal names both the new one and the one in place. An
    // empty and a null name are refused alike.
    EXPECT_FALSE(owner.handlers.set(Action, "other", owner.name));
    EXPECT_FALSE(owner.handlers.set(0, "", owner.name));
    EXPECT_FALSE(owner.handlers.set(0, nullptr, owner.name));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "Can't set event struct TestOwner::[door].onAction = [other]: Already assigned to [open_door]",
                               "Can't set event struct TestOwner::[door].onMouseOver to []",
                               "Can't set event struct TestOwner::[door].onMouseOver to []",
                           }));
    EXPECT_STREQ(owner.handlers.get(Action), "open_door");
    EXPECT_STREQ(owner.handlers.get(0), "");
}

TEST(ScriptEventHandlerTable, IndicesOutsideTheEventsAreRefused)
{
    TestOwner owner;
    ScriptCore core;
    // These are the first index below the range and the first one above it. set, get and fire each
    // log the same message, which makes three records, and get answers an empty text rather than
    // null.
    for (const int index : {-1, ScriptEventCount}) {
        LogWatch log;
        EXPECT_FALSE(owner.handlers.set(index, "f", owner.name));
        EXPECT_STREQ(owner.handlers.get(index), "");
        EXPECT_FALSE(owner.handlers.fire(index, &owner, owner.name, core.engine()));
        EXPECT_EQ(log.texts().size(), 3u);
        EXPECT_TRUE(log.asError("Invalid script event index [" + std::to_string(index) + "]"));
    }
}

TEST(ScriptEventHandlerTable, StoredFormIsALengthAndTheBytesPerEvent)
{
    TestOwner owner;
    ASSERT_TRUE(owner.handlers.set(Action, "open", owner.name));
    MemoryStream stream;
    // Each of the 24 events takes a length of two bytes, and the only name adds four: 24 · 2 + 4 =
    // 52.
    EXPECT_EQ(owner.handlers.write(stream), 52);
    EXPECT_EQ(savedBytes(stream), storedTable({{6, "open"}}));

    TestOwner other;
    // The stored table has no handler for event 0. Reading must clear this one, so an empty entry
    // counts as a value and is not skipped.
    ASSERT_TRUE(other.handlers.set(0, "stale", other.name));
    stream.setPosition(0);
    EXPECT_EQ(other.handlers.read(stream), 52);
    EXPECT_STREQ(other.handlers.get(0), "");
    EXPECT_STREQ(other.handlers.get(Action), "open");
    // Only reading a table changes a handler once set.
    EXPECT_TRUE(other.handlers.set(0, "fresh", other.name));
}

TEST(ScriptEventHandlerTable, ADamagedTableIsRefusedAndChangesNothing)
{
    const Bytes good = storedTable({{1, "alpha"}, {23, "omega"}});
    TestOwner owner;
    ASSERT_TRUE(owner.handlers.set(2, "kept", owner.name));
    // The cuts fall before the first byte, inside the first length, after the first letter of
    // alpha and before the last letter of omega. In the last case alpha was complete, and it must
    // still not be taken over.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{5}, good.size() - 1}) {
        SCOPED_TRACE(cut);
        auto stream = savedStream(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_LT(owner.handlers.read(*stream), 0);
        EXPECT_STREQ(owner.handlers.get(2), "kept");
        EXPECT_STREQ(owner.handlers.get(1), "");
    }
    auto stream = savedStream(good);
    EXPECT_EQ(owner.handlers.read(*stream), static_cast<int>(good.size()));
    EXPECT_STREQ(owner.handlers.get(23), "omega");
    // A good table replaces the old one as a whole, so the handler kept so far is gone because the
    // stored entry for event 2 is empty.
    EXPECT_STREQ(owner.handlers.get(2), "");
}

class ScriptEventHandlerCall : public ScriptEventQueue {
protected:
    void SetUp() override
    {
        // The base class has to start the engine first, since the class and the handler functions
        // below need its Lua state.
        ScriptEventQueue::SetUp();
        bind::Class<TestOwner>(state(), "TestOwner").readOnly("name", &TestOwner::name);
        ASSERT_EQ(run("function on_action(owner) rec('action', owner.name) end\n"
                      "function broken(owner) error('handler broke') end"),
                  "");
    }
    TestOwner owner;
};

TEST_F(ScriptEventHandlerCall, FiringCallsTheHandlerWithItsOwner)
{
    ASSERT_TRUE(owner.handlers.set(Action, "on_action", owner.name));
    EXPECT_TRUE(owner.handlers.fire(Action, &owner, owner.name, engine()));
    EXPECT_EQ(seen(), "action door");
    EXPECT_EQ(lua_gettop(state()), 0);
}

TEST_F(ScriptEventHandlerCall, FiringWithoutAHandlerOrWhileBlockedCallsNothing)
{
    TestOwner fresh;
    ScriptCore idle;
    LogWatch log;
    // The idle engine has no Lua state: an empty entry never reaches Lua.
    EXPECT_TRUE(fresh.handlers.fire(Action, &fresh, fresh.name, idle.engine()));
    ASSERT_TRUE(owner.handlers.set(Action, "on_action", owner.name));
    core.setEventsBlocked(true);
    // A blocked event counts as handled: fire answers true, calls nothing and, unlike the queue,
    // logs nothing.
    EXPECT_TRUE(owner.handlers.fire(Action, &owner, owner.name, engine()));
    core.setEventsBlocked(false);
    EXPECT_EQ(seen(), "");
    EXPECT_TRUE(log.records().empty());
}

TEST_F(ScriptEventHandlerCall, FiringFailures)
{
    LogWatch log;
    ASSERT_TRUE(owner.handlers.set(Action, "on_action", owner.name));
    // A null owner is refused before the handler is called, and the message names the owner's type
    // since there is no object to name.
    EXPECT_FALSE(owner.handlers.fire(Action, nullptr, owner.name, engine()));
    EXPECT_TRUE(log.asError("Try to call NULL ptr event on_action(struct TestOwner NULL)"));

    ASSERT_TRUE(owner.handlers.set(1, "missing", owner.name));
    EXPECT_FALSE(owner.handlers.fire(1, &owner, owner.name, engine()));
    EXPECT_TRUE(log.asError("Can't call undefined script function [missing]"));

    UnboundOwner unbound;
    ASSERT_TRUE(unbound.handlers.set(Action, "on_action", "lamp"));
    // Handing over an owner of a type Lua does not know fails before on_action runs. The error is
    // caught and logged as Unknown, and the Lua stack is level afterwards.
    EXPECT_FALSE(unbound.handlers.fire(Action, &unbound, "lamp", engine()));
    EXPECT_TRUE(log.saw("Exception on_action(struct UnboundOwner* [lamp]): Unknown"));
    EXPECT_EQ(seen(), "");
    EXPECT_EQ(lua_gettop(state()), 0);
}

TEST_F(ScriptEventHandlerCall, AHandlerErrorIsReportedAndStillCountsAsCalled)
{
    ASSERT_TRUE(owner.handlers.set(Action, "broken", owner.name));
    LogWatch log;
    // fire answers true because the handler was reached, even though it raised an error. False is
    // left for handlers that could not be called.
    EXPECT_TRUE(owner.handlers.fire(Action, &owner, owner.name, engine()));
    const auto texts = log.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Lua runtime error");
    EXPECT_EQ(texts[1], "test:2 > test:2: handler broke");
    EXPECT_EQ(texts[2].rfind("stack traceback:", 0), 0u);
}

TEST(ScriptSaveBlock, TriggerNamesThenWorldHandlers)
{
    ByteWriter block;
    // A trigger name has a length of four bytes in front, unlike the two bytes in the handler
    // table. The zero is the empty leave name. The block takes 4 + 5 + 4 bytes for the names and
    // 48 + 5 + 12 for the table, 78 in all.
    block.u32(5).bytes("enter").u32(0);
    const Bytes handlers = storedTable({{0, "hover"}, {6, "world_action"}});
    block.bytes(handlers);

    ScriptCore core;
    auto in = savedStream(block.data());
    EXPECT_EQ(core.read(*in), static_cast<int>(block.size()));
    EXPECT_EQ(core.triggers().onEnter, "enter");
    EXPECT_EQ(core.triggers().onLeave, "");
    EXPECT_STREQ(core.worldHandlers().get(0), "hover");
    EXPECT_STREQ(core.worldHandlers().get(Action), "world_action");

    MemoryStream out;
    EXPECT_EQ(core.write(out), static_cast<int>(block.size()));
    // Writing has to give back the same bytes that were read, down to the empty names.
    EXPECT_EQ(savedBytes(out), block.data());
}

TEST(ScriptSaveBlock, ADamagedBlockIsRefusedAndChangesNothing)
{
    ScriptCore core;
    core.triggers().onEnter = "kept_enter";
    core.triggers().onLeave = "kept_leave";
    const Bytes handlers = storedTable({{3, "new_handler"}});

    struct Case {
        const char* what;
        Bytes bytes;
    };
    ByteWriter tooLong;
    // All 2048 bytes are present and the rest of the block is good, so the length alone is the
    // reason for the refusal. The block at the end of the test shows that 2047 is still accepted.
    tooLong.u32(2048).bytes(std::string(2048, 'x')).u32(0).bytes(handlers);
    ByteWriter shortTriggers;
    // The length promises ten bytes and three follow.
    shortTriggers.u32(10).bytes("abc");
    ByteWriter shortHandlers;
    // Both trigger names are complete here and only the table lacks its last three bytes. The
    // names a and b must not be kept either, so nothing may be stored before the whole block has
    // been read.
    shortHandlers.u32(1).bytes("a").u32(1).bytes("b").bytes(Bytes(handlers.begin(), handlers.end() - 3));
    ByteWriter hugeLength;
    // The largest length that fits in four bytes, with nothing behind it.
    hugeLength.u32(0xFFFFFFFFu);
    for (const Case& c : {Case{"trigger name of 2048", tooLong.data()}, Case{"short trigger name", shortTriggers.data()},
                          Case{"short handler table", shortHandlers.data()}, Case{"huge length", hugeLength.data()}}) {
        SCOPED_TRACE(c.what);
        auto in = savedStream(c.bytes);
        EXPECT_LT(core.read(*in), 0);
        EXPECT_EQ(core.triggers().onEnter, "kept_enter");
        EXPECT_EQ(core.triggers().onLeave, "kept_leave");
        EXPECT_STREQ(core.worldHandlers().get(3), "");
    }

    ByteWriter longest;
    longest.u32(2047).bytes(std::string(2047, 'y')).u32(0).bytes(handlers);
    auto in = savedStream(longest.data());
    EXPECT_EQ(core.read(*in), static_cast<int>(longest.size()));
    EXPECT_EQ(core.triggers().onEnter, std::string(2047, 'y'));
    EXPECT_STREQ(core.worldHandlers().get(3), "new_handler");
}

} // namespace
