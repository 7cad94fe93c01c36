/*
 * Supplies an object whose answers to the repository and to links come from fields a test can set.
 * TestObject records its update calls and falls back to GameObject where no matrix or bone is
 * given. Saving moves just the payload; kind, owner, sub-kind and name reach a restored object
 * through TestFactory instead. ObjectTest clears the shared repository around each test, so handle
 * values can be written as plain numbers.
 */
#pragma once
// A small game object kind for the repository tests, a factory that re-creates it on
// restore, and a fixture that starts and ends every test with an empty repository.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/GameObject.h"
#include "core/ObjectRepository.h"
#include "core/StreamIO.h"
#include "core/Time.h"

namespace objecttest {

// A game object whose kind, owner and sub-kind are chosen by the test. Its saved
// record is one signed 32-bit payload.
class TestObject : public GameObject {
public:
    explicit TestObject(const char* name, GameObjectKind kind = GameObjectKind::Model, ObjectHandle owner = {},
                        int32_t subKind = 0)
        : GameObject(name), kind_(kind), owner_(owner), subKind_(subKind)
    {
    }
    ~TestObject() override
    {
        // Runs before the GameObject destructor, so the base part, including the name, is still
        // whole during the callback. The callback may delete other objects.
        if (onDestroy)
            onDestroy();
    }

    GameObjectKind kind() const override { return kind_; }
    int32_t subKind() const override { return subKind_; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return owner_; }
    bool push() override { return true; }
    bool pop(int32_t) override { return true; }
    int write(DataStream& stream) override { return streamio::write(stream, payload); }
    int read(DataStream& stream) override { return streamio::read(stream, payload); }
    bool validate() override { return true; }
    bool isShownAndActive() const override { return shown; }

    bool worldMatrix(Matrix43& out) override
    {
        // Without a matrix the base logs that the position is not supported and returns false,
        // which the link tests use as a failing parent.
        if (!world)
            return GameObject::worldMatrix(out);
        out = *world;
        return true;
    }
    bool boneWorldMatrix(Matrix43& out, int32_t bone) override
    {
        // The sign is tested before the cast to size_t, so -1 from findBone reaches the base,
        // which logs and fails.
        if (bone < 0 || bone >= static_cast<int32_t>(bones.size()))
            return GameObject::boneWorldMatrix(out, bone);
        out = bones[static_cast<std::size_t>(bone)].second;
        return true;
    }
    int32_t findBone(const char* bone) override
    {
        // The index found here is the number boneWorldMatrix expects. With duplicate names the
        // first entry wins.
        for (std::size_t index = 0; index < bones.size(); ++index) {
            if (bones[index].first == bone)
                return static_cast<int32_t>(index);
        }
        return GameObject::findBone(bone);
    }

    struct PhaseCall {
        std::string phase;
        double gameTime;
        double gameDelta;
        int32_t flags;
    };
    bool updateSubStep(const CurrentTime& time, int32_t flags) override { return note("subStep", time, flags); }
    bool updateSubStepLate(const CurrentTime& time, int32_t flags) override { return note("subStepLate", time, flags); }
    bool updateFrame(const CurrentTime& time, int32_t flags) override { return note("frame", time, flags); }
    bool updateRender(const CurrentTime& time, int32_t flags) override { return note("render", time, flags); }
    bool setupLighting() override { return true; }
    bool release() override { return true; }

    int32_t payload = 0;
    bool shown = true;
    // Null means that the object cannot give a world matrix.
    std::unique_ptr<Matrix43> world;
    std::vector<std::pair<std::string, Matrix43>> bones;
    std::vector<PhaseCall> calls;
    std::function<void()> onDestroy;

private:
    bool note(const char* phase, const CurrentTime& time, int32_t flags)
    {
        // Times are copied because callers advance one CurrentTime from sub-step to sub-step.
        calls.push_back({phase, time.game.time, time.game.delta, flags});
        return true;
    }

    GameObjectKind kind_;
    ObjectHandle owner_;
    int32_t subKind_;
};

// Re-creates test objects and keeps what it was asked for.
class TestFactory : public GameObjectFactory {
public:
    struct Call {
        GameObjectKind kind;
        uint32_t owner;
        int32_t subKind;
        std::string name;
    };

    GameObject* createForLoad(GameObjectKind kind, ObjectHandle owner, int32_t subKind, const char* name) override
    {
        // The request is recorded before the refusal check, so calls also lists the refused names.
        calls.push_back({kind, owner.value(), subKind, name});
        if (refused.count(name))
            return nullptr;
        // The object registers itself while it is constructed; release then hands ownership to the
        // caller.
        return std::make_unique<TestObject>(name, kind, owner, subKind).release();
    }

    std::vector<Call> calls;
    std::set<std::string> refused;
};

// Every test begins and ends with an empty repository, so handles start at 1.
class ObjectTest : public ::testing::Test {
protected:
    // Clearing here as well as in TearDown keeps out objects left by tests that do not use this
    // fixture.
    void SetUp() override { repository().releaseAll(); }
    void TearDown() override { repository().releaseAll(); }

    static ObjectRepository& repository() { return objectRepository(); }
    // Gives null when the handle resolves to nothing, and also when the object is not a
    // TestObject.
    static TestObject* objectAt(uint32_t handle) { return dynamic_cast<TestObject*>(ObjectHandle(handle).get()); }
};

} // namespace objecttest
