/*
 * Saves the object table to a stream and reads it back, checking bytes, handles, order and log
 * lines. Objects come from make(), or from streams that record() builds field by field and
 * restore() hands to read() with a recording factory and progress sink. A stream holds the free
 * list, the slot count, then a record for each saved object. Handles count from 1 but free-list
 * entries from 0, so entry 2 is handle 3. Objects restored before a failure stay registered, so
 * loops over such streams call releaseAll() between rounds.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/GameObject.h"
#include "core/Logger.h"
#include "core/ObjectRepository.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using objecttest::TestFactory;
using objecttest::TestObject;
using packwriter::ByteWriter;
using testsupport::LogWatch;
using testsupport::RecordingProgress;

// A new object that belongs to the repository from then on.
TestObject* make(const char* name, GameObjectKind kind, ObjectHandle owner = {}, int32_t subKind = 0,
                 int32_t payload = 0)
{
    auto* object = std::make_unique<TestObject>(name, kind, owner, subKind).release();
    object->payload = payload;
    return object;
}

// Each row goes out as the bit patterns of its three floats, so the bytes match a saved matrix
// exactly, with no rounding in between.
ByteWriter& identityMatrix(ByteWriter& bytes)
{
    const Matrix43 identity = Matrix43::identity();
    for (const Vector& row : identity.rows) {
        for (int i = 0; i < 3; ++i)
            bytes.u32(std::bit_cast<uint32_t>(row[i]));
    }
    return bytes;
}

// One saved object of the test kind: the record head, the payload and the link.
ByteWriter& record(ByteWriter& bytes, int32_t kind, uint32_t handle, const std::string& name, int32_t payload = 0,
                   const std::string& bone = {}, uint32_t owner = 0, int32_t subKind = 0)
{
    // The stream has the owner before the handle, the reverse of the parameter order. The name
    // length takes a single byte, so a test name must stay within 255 characters.
    bytes.i32(kind).u32(owner).u32(handle).i32(subKind).u8(static_cast<uint8_t>(name.size())).bytes(name);
    // The zero after the payload is the link target: these records link to nothing, yet the matrix
    // and the bone name still have to follow.
    bytes.i32(payload).u32(0);
    return identityMatrix(bytes).string16(bone);
}

// The rewind is needed because reading starts at the stream's current position, which the write
// has moved to the end.
void fillWriter(MemoryStream& stream, const ByteWriter& bytes)
{
    stream.write(bytes.data().data(), static_cast<int>(bytes.size()));
    stream.setPosition(0);
}

class Restore : public objecttest::ObjectTest {
protected:
    // Passes on the result of read(): the number of bytes consumed on success, a negative number
    // on failure.
    int restore(const ByteWriter& bytes)
    {
        MemoryStream stream;
        fillWriter(stream, bytes);
        return repository().read(stream, factory, progress);
    }

    // The list of calls keeps growing through a test, so loops look at its last entry and not at
    // its size.
    TestFactory factory;
    RecordingProgress progress;
};

TEST_F(Restore, EveryObjectComesBackAtItsSavedHandleInKindOrder)
{
    // Handles follow the order of creation: model is 1, scene 2, gone 3, up to lamp at 7. The
    // model names owner 2 before the scene exists, so a restore in handle order would make it
    // ahead of its owner.
    TestObject* model = make("model", GameObjectKind::Model, ObjectHandle(2), 0, 11);
    TestObject* scene = make("scene", GameObjectKind::Scene, {}, 0, 22);
    TestObject* gone = make("gone", GameObjectKind::Grid);
    make("talk", GameObjectKind::Dialog, ObjectHandle(2), 0, 44);
    make("noise", GameObjectKind::Sound, {}, 3, 55);
    make("world", GameObjectKind::PhysicsScene, {}, 0, 66);
    make("lamp", GameObjectKind::Light, ObjectHandle(2), 0, 77);
    // Deleting the object frees slot index 2 and leaves a hole among the live handles.
    std::unique_ptr<GameObject>(gone).reset();
    Matrix43 local = Matrix43::identity();
    local.translation() = {1, 2, 3};
    model->link.set(scene, "spine", local);

    MemoryStream saved;
    const int written = repository().write(saved);
    ASSERT_GT(written, 0);
    EXPECT_EQ(written, saved.size());
    repository().releaseAll();

    saved.setPosition(0);
    LogWatch log;
    // Reading must consume exactly the bytes that writing produced.
    EXPECT_EQ(repository().read(saved, factory, progress), written);
    EXPECT_TRUE(log.texts().empty()) << ::testing::PrintToString(log.texts());

    std::vector<std::string> order;
    for (const auto& call : factory.calls)
        order.push_back(call.name);
    // Records run by kind, not by handle: the scene (handle 2) precedes the model (handle 1) it
    // owns, and talk comes last although its handle is 4.
    EXPECT_EQ(order, (std::vector<std::string>{"scene", "world", "model", "lamp", "noise", "talk"}));
    EXPECT_EQ(factory.calls[2].owner, 2u);
    EXPECT_EQ(factory.calls[4].subKind, 3);
    EXPECT_EQ(factory.calls[4].kind, GameObjectKind::Sound);
    // One report for each of the six restored objects; the dead slot adds none.
    EXPECT_EQ(progress.reports, std::vector<RecordingProgress::Report>(6, {16, 0.0f}));

    // Indexed by handle minus one; the empty name marks the slot that was free when saved.
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"model", 11}, {"scene", 22}, {"", 0}, {"talk", 44}, {"noise", 55}, {"world", 66}, {"lamp", 77}};
    EXPECT_EQ(repository().count(), 7);
    for (uint32_t handle = 1; handle <= 7; ++handle) {
        SCOPED_TRACE(handle);
        const auto& [name, payload] = expected[handle - 1];
        if (name.empty()) {
            EXPECT_TRUE(repository().isDead(ObjectHandle(handle)));
            continue;
        }
        TestObject* object = objectAt(handle);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->handle().value(), handle);
        EXPECT_EQ(std::string(object->nameField()), name);
        EXPECT_EQ(object->payload, payload);
    }
    // The link is saved as a handle. It still means the scene because objects return at their old
    // handles.
    TestObject* restored = objectAt(1);
    EXPECT_EQ(restored->link.target.value(), 2u);
    EXPECT_EQ(std::string(restored->link.bone), "spine");
    EXPECT_EQ(restored->link.local, local);
    EXPECT_EQ(repository().freeList().items, std::vector<int32_t>{2});

    // Free entry 2 stands for handle 3, so the new object fills the hole instead of being appended
    // as 8.
    auto next = std::make_unique<TestObject>("next");
    EXPECT_EQ(next->handle().value(), 3u) << "a slot free at save time is free again";
}

TEST_F(Restore, TheSavedLayoutIsFieldByField)
{
    // No object has handle 9 here: the owner is written as given.
    TestObject* first = make("first", GameObjectKind::Trigger, ObjectHandle(9), 4, 0x01020304);
    std::unique_ptr<GameObject>(make("freed", GameObjectKind::Model)).reset();
    first->link.set(first, "b", Matrix43::identity());

    ByteWriter expected;
    // One free entry, its index 1 (handle 2), then two slots in all, the freed one included.
    expected.u32(1).i32(1).i32(2);
    // Kind 5, owner 9, handle 1, sub-kind 4, the name behind its length, the payload, and last the
    // link target, which is the object itself.
    expected.i32(5).u32(9).u32(1).i32(4).u8(5).bytes("first").i32(0x01020304).u32(1);
    identityMatrix(expected).string16("b");

    MemoryStream saved;
    ASSERT_EQ(repository().write(saved), static_cast<int>(expected.size()));
    EXPECT_EQ(std::vector<uint8_t>(saved.data(), saved.data() + saved.size()), expected.data());
}

// Makes every object under the stand-in name "load", the way a trigger is made
// for loading before its record fills it in.
class StandInFactory : public TestFactory {
public:
    GameObject* createForLoad(GameObjectKind kind, ObjectHandle owner, int32_t subKind, const char*) override
    {
        // The name from the record is dropped here, so a restored object can show it only if
        // reading fills it in after creation.
        return TestFactory::createForLoad(kind, owner, subKind, "load");
    }
};

TEST_F(Restore, AnObjectMadeUnderAStandInNameTakesTheNameItWasSavedUnder)
{
    make("hall.gate_trigger", GameObjectKind::Trigger);
    make("hall", GameObjectKind::Scene);
    MemoryStream saved;
    const int written = repository().write(saved);
    ASSERT_GT(written, 0);
    repository().releaseAll();

    saved.setPosition(0);
    StandInFactory standIn;
    ASSERT_EQ(repository().read(saved, standIn, progress), written);
    EXPECT_STREQ(repository().slot(ObjectHandle(1))->nameField(), "hall.gate_trigger");
    EXPECT_STREQ(repository().slot(ObjectHandle(2))->nameField(), "hall");
    // Saved again, the restored objects give the same bytes.
    MemoryStream again;
    // The length must match first, or the comparison below could run past a shorter buffer.
    ASSERT_EQ(repository().write(again), written);
    EXPECT_EQ(std::memcmp(again.data(), saved.data(), static_cast<std::size_t>(written)), 0);
}

TEST_F(Restore, ObjectsOfNoSavedKindAreLeftOut)
{
    make("kept", GameObjectKind::Model);
    make("broken", static_cast<GameObjectKind>(20));
    make("movie", GameObjectKind::Movie);

    MemoryStream saved;
    LogWatch log;
    ASSERT_GT(repository().write(saved), 0);
    // The invalid kind is reported with its handle and name, while the movie is left out without a
    // line; comparing the whole list would show a second one.
    EXPECT_EQ(log.texts(),
              std::vector<std::string>{"Found broken object reference [2] (object type is invalid) [broken]"});
    EXPECT_EQ(log.records().front().level, LogLevel::SysError);
    repository().releaseAll();

    saved.setPosition(0);
    EXPECT_GT(repository().read(saved, factory, progress), 0);
    ASSERT_EQ(factory.calls.size(), 1u);
    EXPECT_EQ(factory.calls[0].name, "kept");
    // The left-out handles come back as dead slots, so the table is accepted although no record
    // stands for them.
    EXPECT_TRUE(repository().isDead(ObjectHandle(2)));
    EXPECT_TRUE(repository().isDead(ObjectHandle(3)));
}

TEST_F(Restore, ARecordOfNoKnownKindEndsTheRestore)
{
    struct Case {
        int32_t kind;
        std::string message;
    };
    // Kind 8 has a message of its own, while 13 and -1 count as broken data. All three end the
    // read with -1.
    for (const Case& c : {Case{8, " Invalid game object type. Load stream corrupted"},
                          Case{13, "Can't load object: save file data is broken"},
                          Case{-1, "Can't load object: save file data is broken"}}) {
        SCOPED_TRACE(c.kind);
        ByteWriter bytes;
        bytes.u32(0).i32(2);
        record(bytes, 3, 1, "scene");
        record(bytes, c.kind, 2, "odd");
        LogWatch log;
        EXPECT_EQ(restore(bytes), -1);
        EXPECT_EQ(log.recordOf(c.message).level, LogLevel::SysError);
        // The scene before the bad record stays restored. The factory is not called for "odd", so
        // the kind is judged before anything is created.
        ASSERT_NE(objectAt(1), nullptr);
        EXPECT_EQ(factory.calls.back().name, "scene");
        repository().releaseAll();
    }
}

TEST_F(Restore, AHalfReadObjectIsDeletedAgain)
{
    // Used as a bone name, which comes at the end of a record, so the refusal happens when the
    // model already exists.
    const std::string overlong(128, 'x');
    ByteWriter badBone;
    badBone.u32(0).i32(2);
    record(badBone, 3, 1, "scene");
    record(badBone, 1, 2, "model", 5, overlong);

    ByteWriter cut;
    cut.u32(0).i32(2);
    record(cut, 3, 1, "scene");
    // The record head is complete, but only one of the payload's four bytes follows, so the data
    // runs out after the model is created.
    cut.i32(1).u32(1).u32(2).i32(0).u8(5).bytes("model").u8(7);

    ByteWriter twice;
    // Both records claim handle 1. The second must not displace the scene, and slot 2 never gets
    // an object.
    twice.u32(0).i32(2);
    record(twice, 3, 1, "scene");
    record(twice, 1, 1, "model");

    for (const ByteWriter* bytes : {&badBone, &cut, &twice}) {
        LogWatch log;
        EXPECT_LT(restore(*bytes), 0);
        TestObject* scene = objectAt(1);
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(std::string(scene->nameField()), "scene");
        EXPECT_TRUE(repository().isDead(ObjectHandle(2)));
        EXPECT_EQ(factory.calls.back().name, "model") << "the model was created, then dropped";
        EXPECT_EQ(objectAt(2), nullptr);
        repository().releaseAll();
        // Of the three streams only the repeated handle logs this line; comparing addresses tells
        // which stream the round used.
        EXPECT_EQ(log.saw("Can't load object: save file data is broken"), bytes == &twice);
    }
}

TEST_F(Restore, AFailedCreationLeavesNoForcedHandleBehind)
{
    factory.refused = {"model"};
    ByteWriter bytes;
    bytes.u32(0).i32(2);
    record(bytes, 1, 2, "model");
    EXPECT_EQ(restore(bytes), -1);

    // The table already has its two slots when the model is refused, so a new object is appended
    // as 3. Were handle 2 still forced, it would come out as 2.
    auto next = std::make_unique<TestObject>("next");
    EXPECT_EQ(next->handle().value(), 3u);
}

TEST_F(Restore, ATableTheStreamCannotHoldIsRefused)
{
    struct Case {
        const char* what;
        std::vector<int32_t> freeList;
        int32_t count;
    };
    // Indices are zero-based, so entry 4 would need at least five slots. The count 0x00FFFFFF is
    // one below the one refused as beyond the handles, so there the absent records decide. In the
    // last case slots 1 and 3 of four have neither a free entry nor a record.
    for (const Case& c :
         {Case{"negative count", {}, -1}, Case{"count beyond the handles", {}, 0x01000000},
          Case{"free index outside the table", {4}, 1}, Case{"free index twice", {1, 1}, 2},
          Case{"negative free index", {-1}, 1}, Case{"slots past the records the data holds", {}, 0x00FFFFFF},
          Case{"a slot neither free nor in the data", {0, 2}, 4}}) {
        SCOPED_TRACE(c.what);
        ByteWriter bytes;
        bytes.u32(static_cast<uint32_t>(c.freeList.size()));
        for (int32_t index : c.freeList)
            bytes.i32(index);
        bytes.i32(c.count);
        LogWatch log;
        EXPECT_EQ(restore(bytes), -1);
        EXPECT_TRUE(log.saw("Can't load object: save file data is broken"));
        // A refused table leaves no slots and no free entries, so the next round starts empty
        // without releaseAll().
        EXPECT_EQ(repository().count(), 0);
        EXPECT_TRUE(repository().freeList().empty());
    }

    ByteWriter hugeFreeList;
    // The free count claims 4294967295 entries, but only four bytes follow it.
    hugeFreeList.u32(0xFFFFFFFFu).i32(0);
    EXPECT_LT(restore(hugeFreeList), 0);
    EXPECT_TRUE(repository().freeList().empty());
}

// While the game's repository is empty, a standalone repository hands out the same
// handles, so it can register and free the objects the test makes itself.
TEST_F(Restore, OnlyObjectsStillRegisteredAreReportedAtDestruction)
{
    constexpr const char* NotReleased = " Not all repository object released before exit. Call developers.";
    struct Case {
        const char* what;
        std::function<void(ObjectRepository&)> fill;
        bool reported;
    };
    const Case cases[] = {
        {"registered and freed",
         [](ObjectRepository& standalone) {
             TestObject* object = make("freed", GameObjectKind::Model);
             // make() has already registered the object with the game's repository as handle 1.
             // The empty standalone one must give the same number for the two registrations to
             // agree.
             ASSERT_EQ(standalone.add(object), object->handle());
             standalone.free(object);
             ASSERT_TRUE(standalone.isDead(ObjectHandle(1)));
         },
         false},
        {"a save with two free slots restored",
         [this](ObjectRepository& standalone) {
             ByteWriter bytes;
             // Both slots are free, so count() is 2 without a live object: the report must go by
             // objects, not by slots.
             bytes.u32(2).i32(0).i32(1).i32(2);
             MemoryStream stream;
             fillWriter(stream, bytes);
             ASSERT_EQ(standalone.read(stream, factory, progress), static_cast<int>(bytes.size()));
             ASSERT_EQ(standalone.count(), 2);
         },
         false},
        {"one of two still registered",
         [](ObjectRepository& standalone) {
             TestObject* freed = make("freed", GameObjectKind::Model);
             TestObject* kept = make("kept", GameObjectKind::Model);
             ASSERT_EQ(standalone.add(freed), freed->handle());
             ASSERT_EQ(standalone.add(kept), kept->handle());
             standalone.free(freed);
         },
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::recursive_mutex lock;
        LogWatch log;
        {
            // The inner block ends the repository's life while the log is still watched and the
            // lock still exists; the line under test appears on destruction.
            ObjectRepository standalone(engineLog(), lock);
            test.fill(standalone);
        }
        EXPECT_EQ(log.saw(NotReleased), test.reported) << ::testing::PrintToString(log.texts());
        // Empties the game's repository, so that handles start at 1 again for the next case, as
        // its comparisons require.
        repository().releaseAll();
    }
}

} // namespace
