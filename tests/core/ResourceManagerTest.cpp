/*
 * Drives resource repositories and their slots through package files written for each test. A
 * request only finds or makes a slot; its entry then climbs through header, data and device
 * allocation, and is taken down again in reverse. The resource type used here records each call in
 * a journal and lets the text of its files choose a failure, so the tests can compare events,
 * entry flags, log lines and progress reports. Time comes from a counter and clock values set by
 * hand, which keeps the timer tests independent of real time.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/DataStream.h"
#include "core/Q7ResourceManager.h"
#include "core/ResourceEntry.h"
#include "core/Time.h"
#include "tests/core/PackageFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using packwriter::Package;
using testsupport::LogWatch;
using testsupport::RecordingProgress;
using Strings = std::vector<std::string>;
using Reports = std::vector<RecordingProgress::Report>;

// Reads from the current position to the end, leaving the stream there. An empty remainder skips
// the read and gives an empty string.
std::string streamText(DataStream& stream)
{
    std::string text(static_cast<std::size_t>(stream.size() - stream.tell()), '\0');
    if (!text.empty())
        stream.read(text.data(), static_cast<int>(text.size()));
    return text;
}

// What the test resources were asked to do, and how they should answer.
struct Journal {
    Strings events;
    // Names for which allocate answers false; clearing the set lets a later try succeed.
    std::set<std::string> refusedAllocations;
    // The lock that allocate probes. It has to be set before the first allocation, which uses it
    // without a null check.
    std::recursive_mutex* progressLock = nullptr;
    // Result of the latest probe: true means another thread could take the lock while the
    // allocation ran.
    bool lockFreeDuringAllocation = false;
};

// A resource whose header and data files say how to behave: "unreadable" gives a
// negative status, "none" no object, "throw" an exception.
class TestResource {
public:
    // Static because createFromHeader has no object to find the journal through. It must be set
    // before the first resource is made and stay valid until the last is gone, as the destructor
    // writes to it too.
    static inline Journal* journal = nullptr;

    explicit TestResource(std::string name) : name_(std::move(name)) {}
    ~TestResource() { journal->events.push_back("delete " + name_); }

    // Records the call before it chooses an answer, so failed tries show in the journal as well.
    // For "unreadable" an object comes back along with the negative status, so the entry must
    // judge by the status and drop the object.
    static std::unique_ptr<TestResource> createFromHeader(DataStream& stream, const char* name, int& status)
    {
        const std::string text = streamText(stream);
        journal->events.push_back(std::string("header ") + name + ":" + text);
        if (text == "throw")
            throw std::runtime_error("header");
        if (text == "none")
            return nullptr;
        if (text == "unreadable")
            status = -1;
        return std::make_unique<TestResource>(name);
    }

    // Success is the number of bytes read, so "hero data" gives 9; only a negative result means
    // failure here.
    int readData(DataStream& stream, int, const char* name)
    {
        const std::string text = streamText(stream);
        journal->events.push_back(std::string("data ") + name + ":" + text);
        if (text == "throw")
            throw std::runtime_error("data");
        return text == "unreadable" ? -1 : static_cast<int>(text.size());
    }

    void unloadData() { journal->events.push_back("unload " + name_); }

    bool allocate(const char* name)
    {
        journal->events.push_back(std::string("allocate ") + name);
        // The lock is recursive, so the thread that holds it could take it again and would learn
        // nothing. A second thread succeeds only if nobody holds it.
        std::thread probe([] {
            journal->lockFreeDuringAllocation = journal->progressLock->try_lock();
            if (journal->lockFreeDuringAllocation)
                journal->progressLock->unlock();
        });
        // Joining before the return makes the probe's answer visible to the test and keeps the
        // thread from outliving the call.
        probe.join();
        return !journal->refusedAllocations.count(name);
    }

    // The journal word tells who asked: "device" for a teardown of the whole repository, "single"
    // for one entry.
    void deallocate(bool deviceWide) { journal->events.push_back((deviceWide ? "device " : "single ") + name_); }
    void releaseHeader(const char* name) { journal->events.push_back(std::string("release ") + name); }
    void tickAllocated() { journal->events.push_back("tick " + name_); }

private:
    std::string name_;
};

struct User {
    std::string label;
    // The pointer leads into label, so it holds only while the user lives and its label is
    // unchanged.
    const char* name() const { return label.c_str(); }
};

using Slot = ResourceSlot<TestResource, User>;
using ModelManager = Q7ResourceManager<TestResource, 2, 8, Slot>;
using TickManager = Q7ResourceManager<TestResource, 17, 17, Slot>;

// A repository whose after-allocation answer the test chooses.
class GatedManager : public ModelManager {
public:
    using ModelManager::ModelManager;
    // A false answer makes allocateAll fail although the resources themselves have been allocated
    // by then.
    bool afterAllocateAll() override { return allow; }
    void afterDeallocateAll() override { ++deallocations; }

    bool allow = true;
    int deallocations = 0;
};

class Resources : public packagetest::PackageTest {
protected:
    // Connects the journal and the lock first, then writes one package with good resources and one
    // for each way of failing. Names left out of it, such as "ghost", stand for files that do not
    // exist.
    void SetUp() override
    {
        TestResource::journal = &journal;
        journal.progressLock = &progress.lock;
        root.writeRules("[pak/r#.pak]\r\n.mh4 >> models\r\n.mx4 >> models\r\n");
        Package package;
        // Header and data texts carry the resource's name, so a journal line shows which file was
        // read for which resource.
        for (const char* name : {"hero", "alpha", "beta", "refused"})
            withData(package, name, std::string(name) + " header", std::string(name) + " data");
        for (int i = 0; i < 10; ++i)
            withData(package, "g" + std::to_string(i), "g", "g data");
        package.add(".mh4", "", "broken", "unreadable");
        package.add(".mh4", "", "empty", "none");
        package.add(".mh4", "", "thrower", "throw");
        package.add(".mh4", "", "nodata", "nodata header");
        // These two have a plain header, so they get through the first stage and fail only when
        // the data is read.
        withData(package, "baddata", "baddata header", "unreadable");
        withData(package, "throwdata", "throwdata header", "throw");
        package.add(".mh4", "", "damaged", "").block = [] {
            // Two bytes of the compressed block are inverted. The file is still listed, so the
            // request finds it, but its content cannot be had when the header is loaded.
            packwriter::Bytes block = packwriter::makeBlock(std::string(100, 'd'), packwriter::BlockMode::Zlib);
            block.at(12) ^= 0xFF;
            block.at(13) ^= 0xFF;
            return block;
        }();
        root.writePackage("pak/r#.pak", 0, package);
        ASSERT_TRUE(build());
    }

    static void withData(Package& package, const std::string& name, const std::string& header,
                         const std::string& data)
    {
        package.add(".mh4", "", name, header);
        package.add(".mx4", "", name, data);
    }

    // A slot used by one user.
    Slot& used(const char* name, const char* user = "user")
    {
        Slot& slot = manager.request(name, true);
        // Slots keep raw pointers to their users. Holding each user by unique_ptr keeps its
        // address fixed when the vector grows.
        users.push_back(std::make_unique<User>(User{user}));
        slot.addReferrer(users.back().get());
        return slot;
    }

    // The counter moves before the step, so that the clocks see time pass between two steps.
    void stepClocks()
    {
        counter += 10;
        clocks.step();
    }

    // Hands over the events and empties the journal, so each comparison covers only what happened
    // since the previous call.
    Strings takeEvents() { return std::exchange(journal.events, {}); }

    // Member order matters: members are destroyed from the last to the first, so the manager goes
    // while the journal, the services and the users it refers to still exist.
    Journal journal;
    int64_t counter = 1000;
    ClockSet clocks{PerformanceCounter{[this] { return counter; }, 1000}};
    RecordingProgress progress;
    ResourceServices services{packages, clocks, progress};
    std::vector<std::unique_ptr<User>> users;
    GatedManager manager{resourcekinds::Model, services};
};

TEST_F(Resources, ARequestFindsOrCreatesTheSlotOfAName)
{
    Slot& hero = manager.request("hero", true);
    manager.request("alpha", true);
    manager.request("Zed", false);
    // Alpha and Zed were sorted in ahead of hero in the meantime, so this also shows that a slot
    // keeps its address when others are inserted.
    EXPECT_EQ(&manager.request("hero", true), &hero);

    Strings names;
    for (const auto& slot : manager.slots())
        names.push_back(slot->entry.name);
    EXPECT_EQ(names, (Strings{"Zed", "alpha", "hero"})) << "byte order, upper case first";

    const std::string longName(200, 'q');
    Slot& cut = manager.request(longName.c_str(), false);
    EXPECT_EQ(std::string(cut.entry.name), longName.substr(0, 127));
    // The lookup must cut the name to 127 characters as the insertion did; otherwise a second slot
    // would appear and the count would be 5, not 4.
    EXPECT_EQ(&manager.request(longName.c_str(), false), &cut);
    EXPECT_EQ(manager.count(), 4);
    EXPECT_TRUE(takeEvents().empty()) << "a request loads nothing";
}

TEST_F(Resources, AMissingHeaderFileMakesAnUnavailableSlot)
{
    LogWatch quiet;
    // The second argument decides whether a missing file is logged; the slot is unavailable either
    // way.
    Slot& silent = manager.request("ghost", false);
    EXPECT_TRUE(silent.entry.has(ResourceEntryBase::unavailable));
    EXPECT_TRUE(quiet.texts().empty());
    // Without this the next request would find the existing slot and report nothing. The reference
    // silent is dead from here on.
    manager.releaseAll();

    LogWatch log;
    Slot& ghost = manager.request("ghost", true);
    EXPECT_TRUE(log.asResourceError("Fail while create model [ghost]: Resource file [ghost.mh4] not found"));

    LogWatch after;
    // On an unavailable entry each stage refuses without a log line and without calling the
    // resource.
    EXPECT_FALSE(ghost.entry.loadHeader());
    EXPECT_FALSE(ghost.entry.loadData());
    EXPECT_FALSE(ghost.entry.allocate());
    EXPECT_TRUE(after.texts().empty());
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(Resources, TheStagesLoadInOrderAndRestartTheWorldClock)
{
    Slot& hero = manager.request("hero", true);
    auto& entry = hero.entry;
    // Gives the world clock a frequency other than 0, so that the 0 found after each stage must
    // come from the load. The step is repeated before every stage for that reason.
    stepClocks();
    ASSERT_NE(clocks.world.frequency, 0);

    LogWatch log;
    // Loading out of order is refused but does not mark the entry: the header load that follows
    // still succeeds.
    EXPECT_FALSE(entry.loadData());
    EXPECT_TRUE(log.asResourceError("Can't load model [hero] data resource: First load header"));

    ASSERT_TRUE(entry.loadHeader());
    EXPECT_EQ(entry.flags, ResourceEntryBase::headerLoaded);
    EXPECT_EQ(clocks.world.frequency, 0);
    EXPECT_FALSE(entry.loadHeader());
    EXPECT_TRUE(log.asResourceError("Can't twice load model [hero] header resource: Already in RAM"));

    stepClocks();
    ASSERT_TRUE(entry.loadData());
    EXPECT_EQ(clocks.world.frequency, 0);
    EXPECT_FALSE(entry.loadData());
    EXPECT_TRUE(log.asResourceError("Can't twice load model [hero] data resource: Already in RAM"));

    stepClocks();
    ASSERT_TRUE(entry.allocate());
    EXPECT_EQ(clocks.world.frequency, 0);
    EXPECT_FALSE(journal.lockFreeDuringAllocation) << "the device step holds the progress lock";
    // Unlike a repeated header or data load, a repeated allocation succeeds. It does nothing more,
    // as the journal below holds a single "allocate hero".
    EXPECT_TRUE(entry.allocate());
    EXPECT_EQ(entry.flags,
              ResourceEntryBase::headerLoaded | ResourceEntryBase::dataLoaded | ResourceEntryBase::allocated);
    EXPECT_EQ(takeEvents(), (Strings{"header hero:hero header", "data hero:hero data", "allocate hero"}));

    // Gives up the device part and the data but keeps the header, so the object itself lives on.
    EXPECT_TRUE(entry.deallocate(false));
    EXPECT_EQ(entry.flags, ResourceEntryBase::headerLoaded);
    EXPECT_EQ(takeEvents(), (Strings{"single hero", "unload hero"}));

    EXPECT_TRUE(entry.allocate()) << "allocation reloads the data";
    // Called on an allocated entry, this undoes every stage in reverse: device, data, header, then
    // the object.
    entry.releaseData();
    EXPECT_EQ(entry.flags, 0u);
    EXPECT_EQ(entry.data, nullptr);
    EXPECT_EQ(takeEvents(), (Strings{"data hero:hero data", "allocate hero", "single hero", "unload hero",
                                     "release hero", "delete hero"}));
}

TEST_F(Resources, AFailedHeaderLeavesTheEntryUnavailable)
{
    struct Case {
        const char* name;
        std::string message;
    };
    // Four ways to fail: a negative status, no object, an exception, and a file whose content
    // cannot be unpacked. All end in the same state, with unavailable as the only flag and no
    // object kept.
    for (const Case& c : {Case{"broken", "Fail read model [broken] header"},
                          Case{"empty", "Fail while load model [empty] header"},
                          Case{"thrower", "Exception: Failed to load model [thrower] header"},
                          Case{"damaged", "Can't load model resource [damaged] header: header resource not found"}}) {
        SCOPED_TRACE(c.name);
        auto& entry = manager.request(c.name, true).entry;
        LogWatch log;
        EXPECT_FALSE(entry.loadHeader());
        EXPECT_TRUE(log.asResourceError(c.message));
        EXPECT_EQ(entry.flags, ResourceEntryBase::unavailable);
        EXPECT_EQ(entry.data, nullptr);

        // A failure is reported once; later tries on the same entry are refused in silence.
        LogWatch again;
        EXPECT_FALSE(entry.loadHeader());
        EXPECT_FALSE(entry.allocate());
        EXPECT_TRUE(again.texts().empty());
    }
    // Taking down entries that failed must not log anything either, since they hold nothing to
    // give back.
    LogWatch release;
    manager.releaseAll();
    EXPECT_TRUE(release.texts().empty()) << ::testing::PrintToString(release.texts());
}

TEST_F(Resources, AFailedDataLoadLeavesTheEntryUnavailable)
{
    struct Case {
        const char* name;
        std::string message;
    };
    for (const Case& c : {Case{"nodata", "Can't load model resource [nodata] data: resource not found"},
                          Case{"baddata", "Fail read model [baddata] data"},
                          Case{"throwdata", "Exception: Failed to load model [throwdata] data"}}) {
        SCOPED_TRACE(c.name);
        auto& entry = manager.request(c.name, true).entry;
        ASSERT_TRUE(entry.loadHeader());
        LogWatch log;
        // allocate loads missing data by itself, so the data failure surfaces through it.
        EXPECT_FALSE(entry.allocate());
        EXPECT_TRUE(log.asResourceError(c.message));
        EXPECT_TRUE(entry.has(ResourceEntryBase::unavailable));
        EXPECT_FALSE(entry.has(ResourceEntryBase::dataLoaded));

        LogWatch again;
        EXPECT_FALSE(entry.loadData());
        EXPECT_TRUE(again.texts().empty());
    }
    // An exception while reading data costs the header stage too: the object is dropped, and the
    // header flag goes with it.
    auto& dropped = manager.request("throwdata", true).entry;
    EXPECT_EQ(dropped.data, nullptr) << "a resource that threw is not kept";
    EXPECT_FALSE(dropped.has(ResourceEntryBase::headerLoaded));

    LogWatch release;
    manager.releaseAll();
    EXPECT_TRUE(release.texts().empty()) << ::testing::PrintToString(release.texts());
}

TEST_F(Resources, ARefusedAllocationCanBeTriedAgain)
{
    journal.refusedAllocations = {"refused"};
    auto& entry = manager.request("refused", true).entry;
    ASSERT_TRUE(entry.loadHeader());
    LogWatch log;
    EXPECT_FALSE(entry.allocate());
    EXPECT_TRUE(log.asResourceError("Can't allocate model [refused]: Allocation failed"));
    // A refusal by the device keeps header and data and does not set unavailable, which is what
    // makes the second try possible.
    EXPECT_EQ(entry.flags, ResourceEntryBase::headerLoaded | ResourceEntryBase::dataLoaded);

    journal.refusedAllocations.clear();
    EXPECT_TRUE(entry.allocate());
}

TEST_F(Resources, AllocateAllTakesEveryReferencedSlotWithProgressInItsPhase)
{
    used("hero");
    used("alpha");
    used("beta");
    // g0 has a header but no referrer, so allocateAll has to pass it by and leave it out of the
    // progress count.
    manager.request("g0", true).entry.loadHeader();
    takeEvents();

    EXPECT_TRUE(manager.allocateAll());
    EXPECT_TRUE(manager.allAllocated());
    const float step = 1.0f / 3.0f;
    // Three slots are to be allocated, so the reports before them are 0/3, 1/3 and 2/3, and a
    // closing 1 follows.
    EXPECT_EQ(progress.reports, (Reports{{8, 0.0f}, {8, step}, {8, 2.0f * step}, {8, 1.0f}}));
    // Slots are taken in name order, not in the order of the requests, and each one finishes all
    // its stages before the next begins.
    EXPECT_EQ(takeEvents(), (Strings{"header alpha:alpha header", "data alpha:alpha data", "allocate alpha",
                                     "header beta:beta header", "data beta:beta data", "allocate beta",
                                     "header hero:hero header", "data hero:hero data", "allocate hero"}));
    EXPECT_FALSE(manager.request("g0", true).entry.has(ResourceEntryBase::dataLoaded)) << "unreferenced";

    progress.reports.clear();
    EXPECT_TRUE(manager.allocateAll());
    EXPECT_EQ(progress.reports, (Reports{{8, 1.0f}})) << "nothing left to allocate";
}

TEST_F(Resources, AllocateAllFailsForAnyUnavailableSlotOrAVeto)
{
    used("hero");
    used("ghost");
    LogWatch log;
    EXPECT_FALSE(manager.allocateAll());
    EXPECT_TRUE(log.asResourceError("Can't allocate model resource [ghost]"));
    EXPECT_FALSE(manager.allAllocated());
    // Ghost sorts before hero, so hero being allocated shows that the pass goes on after a
    // failure.
    EXPECT_TRUE(manager.request("hero", true).entry.has(ResourceEntryBase::allocated));

    LogWatch again;
    EXPECT_FALSE(manager.allocateAll());
    EXPECT_TRUE(again.saw("Can't allocate model resource [ghost]")) << "a failed resource is reported every time";

    // The slots must be released before their users are destroyed: releaseAll reads the names of
    // referrers still registered.
    manager.releaseAll();
    users.clear();
    used("alpha");
    manager.allow = false;
    EXPECT_FALSE(manager.allocateAll());
    EXPECT_TRUE(manager.request("alpha", true).entry.has(ResourceEntryBase::allocated));
    EXPECT_FALSE(manager.allAllocated());
}

TEST_F(Resources, TickRepositoriesSendPlainTicks)
{
    // With 17 for both phase arguments, each step is reported as {16, 0.0f}, with no fraction and
    // no closing 1. Beta has no referrer, hence two reports for three slots.
    TickManager ticking(resourcekinds::Model, services);
    for (const char* name : {"hero", "alpha"})
        ticking.request(name, true).addReferrer(nullptr);
    ticking.request("beta", true);
    EXPECT_TRUE(ticking.allocateAll());
    EXPECT_EQ(progress.reports, (Reports{{16, 0.0f}, {16, 0.0f}}));

    // Null counts as a referrer, so it has to be taken out before the slots are seen as unused.
    for (const char* name : {"hero", "alpha"})
        ticking.request(name, true).referrers.clear();
    progress.reports.clear();
    ticking.releaseUnreferenced();
    EXPECT_EQ(progress.reports, (Reports{{16, 0.0f}, {16, 0.0f}}));
    EXPECT_EQ(ticking.request("hero", true).entry.flags, 0u);
}

TEST_F(Resources, DeallocateAllKeepsTheHeaders)
{
    used("hero");
    used("alpha");
    // Beta has only its header. It still gets a progress tick below, but causes no journal event
    // because there is nothing to give back.
    manager.request("beta", true).entry.loadHeader();
    ASSERT_TRUE(manager.allocateAll());
    takeEvents();
    progress.reports.clear();

    manager.deallocateAll();
    EXPECT_FALSE(manager.allAllocated());
    EXPECT_EQ(manager.deallocations, 1);
    EXPECT_EQ(progress.reports, Reports(3, {16, 0.0f})) << "one tick per slot";
    EXPECT_EQ(takeEvents(), (Strings{"device alpha", "unload alpha", "device hero", "unload hero"}));
    for (const auto& slot : manager.slots()) {
        EXPECT_EQ(slot->entry.flags, ResourceEntryBase::headerLoaded) << slot->entry.name;
    }

    ASSERT_TRUE(manager.allocateAll());
    // No header lines here: the kept headers are reused and only data and device parts are made
    // again.
    EXPECT_EQ(takeEvents(), (Strings{"data alpha:alpha data", "allocate alpha", "data hero:hero data",
                                     "allocate hero"}));
}

TEST_F(Resources, ReleaseUnreferencedFreesOnlyAllocatedSlotsNothingUses)
{
    // Three states side by side: hero allocated and in use, alpha allocated and unused, beta
    // unused with only its header. Just alpha may be freed.
    used("hero");
    ASSERT_TRUE(manager.request("alpha", true).entry.loadHeader());
    ASSERT_TRUE(manager.request("alpha", true).entry.allocate());
    ASSERT_TRUE(manager.request("beta", true).entry.loadHeader());
    ASSERT_TRUE(manager.allocateAll());
    progress.reports.clear();
    takeEvents();

    manager.releaseUnreferenced();
    EXPECT_FALSE(manager.allAllocated());
    EXPECT_EQ(progress.reports, (Reports{{2, 0.0f}, {2, 1.0f}}));
    EXPECT_EQ(takeEvents(), (Strings{"single alpha", "unload alpha", "release alpha", "delete alpha"}));
    EXPECT_EQ(manager.request("alpha", true).entry.flags, 0u);
    EXPECT_EQ(manager.request("beta", true).entry.flags, ResourceEntryBase::headerLoaded);
    EXPECT_TRUE(manager.request("hero", true).entry.has(ResourceEntryBase::allocated));
}

TEST_F(Resources, TheGarbageWalkRunsAtMostOnceASecond)
{
    for (int i = 0; i < 10; ++i)
        manager.request(("g" + std::to_string(i)).c_str(), true);
    // The starting value is known only to lie between 0 and 1. The first step of 2.5 takes any
    // such value over 2 and so back to 0, which makes the later steps exact.
    const double start = manager.collectTimer();
    EXPECT_GE(start, 0.0);
    EXPECT_LE(start, 1.0);

    // Reaching 1 is enough for a walk, while the reset needs more than 2. With the cursor at 9 and
    // the timer at 0.5, a delta of 1.5 gives exactly 2.0: no reset, one walk, timer 1.0, and the
    // cursor wraps from 9 to (9 + 3) % 10 = 2. The next step adds nothing, yet the 1.0 left over
    // pays for another walk, to 5.
    struct Step {
        double delta;
        double timer;
        int32_t cursor;
    };
    // Ten slots: three a walk. Over 2 s puts the timer back to 0; a walk takes 1 s off.
    for (const Step& s : {Step{2.5, 0.0, 3}, Step{0.9, 0.9, 3}, Step{2.5, 0.0, 6}, Step{0.0, 0.0, 6},
                          Step{0.75, 0.75, 6}, Step{0.75, 0.5, 9}, Step{1.5, 1.0, 2}, Step{0.0, 0.0, 5}}) {
        SCOPED_TRACE(s.delta);
        clocks.real.delta = s.delta;
        manager.collectGarbage();
        EXPECT_NEAR(manager.collectTimer(), s.timer, 1e-9);
        EXPECT_EQ(manager.cursor(), s.cursor);
    }
}

TEST_F(Resources, TheGarbageWalkFreesWhatNothingUses)
{
    for (int i = 0; i < 10; ++i) {
        Slot& slot = manager.request(("g" + std::to_string(i)).c_str(), true);
        ASSERT_TRUE(slot.entry.loadHeader());
        // Slots 0 to 2 are the first walk's share, so each gets its own state: header only, fully
        // allocated, and referenced.
        if (i == 1) {
            ASSERT_TRUE(slot.entry.allocate());
        }
        if (i == 2)
            slot.addReferrer(nullptr);
    }
    clocks.real.delta = 2.5;
    manager.collectGarbage();
    const auto flagsOf = [&](int i) { return manager.slots()[static_cast<std::size_t>(i)]->entry.flags; };
    EXPECT_EQ(flagsOf(0), 0u);
    EXPECT_EQ(flagsOf(1), 0u) << "allocated and unused: freed completely";
    EXPECT_EQ(flagsOf(2), ResourceEntryBase::headerLoaded) << "in use";
    EXPECT_EQ(flagsOf(3), ResourceEntryBase::headerLoaded) << "not looked at yet";
    // Takes the null referrer out again, so the slot does not go into the fixture's teardown with
    // a reference left.
    manager.slots()[2]->referrers.clear();
}

TEST_F(Resources, ALargeRepositoryWalksFiftySlotsAtATime)
{
    // Numbers from 1000 to 1399 have equal width, so all names differ and sort by number. No such
    // files exist, and false keeps the 400 misses out of the log.
    for (int i = 0; i < 400; ++i)
        manager.request(("n" + std::to_string(1000 + i)).c_str(), false);
    clocks.real.delta = 2.5;
    manager.collectGarbage();
    EXPECT_EQ(manager.cursor(), 50);
    // The delta is still 2.5, so the timer passes 2 again and this call walks as well.
    manager.collectGarbage();
    EXPECT_EQ(manager.cursor(), 100);
}

TEST_F(Resources, ReleaseAllReportsLostReferencesAndForgetsFailures)
{
    Slot& hero = used("hero", "knight");
    hero.addReferrer(nullptr);
    ASSERT_TRUE(manager.allocateAll());
    // Brings a failed entry into the repository, so that the retry below can show it was
    // forgotten.
    manager.request("broken", true).entry.loadHeader();
    takeEvents();

    LogWatch log;
    manager.releaseAll();
    EXPECT_EQ(manager.count(), 0);
    EXPECT_EQ(log.texts(), (Strings{"Resource model [hero] has lost references to object(s):", " [0]->knight",
                                    " [1]->NULL"}));
    EXPECT_TRUE(log.asResourceError("Resource model [hero] has lost references to object(s):"));
    EXPECT_EQ(log.recordOf(" [0]->knight").level, LogLevel::Info);
    // Nothing appears for broken: its object was already dropped when the header failed, and that
    // event was taken away above.
    EXPECT_EQ(takeEvents(), (Strings{"single hero", "unload hero", "release hero", "delete hero"}));

    LogWatch retry;
    EXPECT_FALSE(manager.request("broken", true).entry.loadHeader());
    EXPECT_TRUE(retry.saw("Fail read model [broken] header")) << "a released repository tries again";
}

TEST_F(Resources, AReferrerLeavesItsSlotOrIsReported)
{
    User knight{"knight"};
    User squire{"squire"};
    User stranger{"stranger"};
    Slot& hero = manager.request("hero", true);
    hero.addReferrer(&knight);
    hero.addReferrer(&squire);
    EXPECT_EQ(hero.references(), 2);

    EXPECT_TRUE(hero.removeReferrer(&knight));
    EXPECT_EQ(hero.referrers, std::vector<User*>{&squire});

    LogWatch log;
    EXPECT_FALSE(hero.removeReferrer(&stranger));
    EXPECT_TRUE(log.asResourceError("Can't delete object [stranger] from model references list [hero]"));
    // Squire is a local and dies before the fixture's manager, so the slot must not keep a pointer
    // to it.
    hero.referrers.clear();
}

TEST_F(Resources, MaintenanceReachesSlotsWithTheirDataInMemory)
{
    used("hero");
    used("alpha");
    // Beta stops at the header, so the tick must skip it.
    manager.request("beta", true).entry.loadHeader();
    ASSERT_TRUE(manager.allocateAll());
    takeEvents();
    manager.tickAllocated();
    EXPECT_EQ(takeEvents(), (Strings{"tick alpha", "tick hero"}));
}

TEST_F(Resources, ASlotDestroyedWhileHoldingItsResourceSaysWhat)
{
    // Declared outside the inner scope so that it is still listening when the slot's destructor
    // logs.
    LogWatch log;
    {
        Slot slot("hero", resourcekinds::Model, services);
        ASSERT_TRUE(slot.entry.loadHeader());
        ASSERT_TRUE(slot.entry.allocate());
    }
    // The slot is destroyed with all three stages still loaded, so each stage is named, followed
    // by the line about the object itself.
    EXPECT_EQ(log.texts(), (Strings{"~model(hero): need deallocate resource", "~model(hero): need release RAM header data",
                                    "~model(hero): need release RAM data",
                                    "~model(hero): need release resource data (Flags order logic failed)"}));
    EXPECT_TRUE(log.asResourceError("~model(hero): need deallocate resource"));
}

// A resource made for an owner: it keeps the owner its entry was given.
struct OwnedResource {
    using Owner = std::string;
    static std::unique_ptr<OwnedResource> createFromHeader(DataStream&, const char*, int&, std::string& owner)
    {
        // Keeps the address and not a copy, so a test can tell which owner object was handed over.
        return std::make_unique<OwnedResource>(OwnedResource{&owner});
    }
    std::string* owner;
};

TEST_F(Resources, EachRepositoryHandsItsOwnOwnerToTheResourcesItMakes)
{
    // Declared before the repositories, so both strings outlive the resources that point to them.
    std::string first = "first", second = "second";
    Q7ResourceManager<OwnedResource, 2, 8> a(resourcekinds::Model, services, first);
    Q7ResourceManager<OwnedResource, 2, 8> b(resourcekinds::Model, services, second);
    auto& fromA = a.request("hero", true).entry;
    auto& fromB = b.request("hero", true).entry;
    ASSERT_TRUE(fromA.loadHeader());
    ASSERT_TRUE(fromB.loadHeader());
    EXPECT_EQ(fromA.data->owner, &first);
    EXPECT_EQ(fromB.data->owner, &second);
    // An entry requested as in-memory receives the repository's owner as well, without any header
    // being loaded.
    EXPECT_EQ(a.requestInMemory("made")->entry.owner, &first);

    // An entry made outside a repository has no owner and makes nothing.
    ResourceSlot<OwnedResource> loose("hero", resourcekinds::Model, services);
    LogWatch log;
    // With no owner to pass on, the load fails with the same message as a header that yields no
    // object.
    EXPECT_FALSE(loose.entry.loadHeader());
    EXPECT_TRUE(log.saw("Fail while load model [hero] header"));
}

} // namespace
