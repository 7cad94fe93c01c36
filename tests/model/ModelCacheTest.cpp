// The render core's caches of model data: data no model refers to is freed by
// the frame's cache update a few slots a second, and the data of pushed models
// comes back on the device when it is restored after a loss.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "model/Model.h"
#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using modeltest::ModelFixture;
using testsupport::LogWatch;

struct ModelCache : ::testing::Test {
    void SetUp() override
    {
        fixture.package.add(".dds", "", "rock",
                            texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                            packwriter::BlockMode::Raw);
        const auto record = modeltest::oneElementModel(modeltest::simpleMesh());
        fixture.add("box", record);
        for (const std::string& name : spares())
            fixture.add(name, record);
        ASSERT_TRUE(fixture.start());
    }
    void TearDown() override
    {
        if (box && box->hasFlag(modelflag::Registered))
            box->pop(0);
    }

    // Model data that no model uses; with "box" the slots sort as box, m0 .. m7.
    static std::vector<std::string> spares()
    {
        std::vector<std::string> names;
        for (int i = 0; i < 8; ++i)
            names.push_back("m" + std::to_string(i));
        return names;
    }
    Model& pushBox()
    {
        box = std::make_unique<Model>(nullptr, fixture.slot("box"), "crate");
        EXPECT_TRUE(box->initialize(Matrix43::identity(), 0));
        EXPECT_TRUE(box->push());
        return *box;
    }
    ResourceEntry<Q7ModelData>& entry(const std::string& name) { return fixture.slot(name.c_str()).entry; }
    // The spares whose header is still in memory.
    int sparesInMemory()
    {
        int count = 0;
        for (const std::string& name : spares())
            count += entry(name).has(ResourceEntryBase::headerLoaded) ? 1 : 0;
        return count;
    }
    // One frame's cache update after `seconds` of real time.
    void frame(double seconds)
    {
        fixture.clocks.real.delta = seconds;
        fixture.render.updateCaches();
    }
    // The game's device owners: the render core releases, allocates and restores.
    void connectDeviceOwners()
    {
        VideoDeviceHooks& hooks = fixture.video.video.hooks;
        hooks.releaseDeviceObjects = [this] { fixture.render.deallocate_device(); };
        hooks.allocateDeviceObjects = [this] { return fixture.render.allocate_device(); };
        hooks.restoreResources = [this] { return fixture.render.restoreResources(); };
    }
    // Loses the device and runs frames until one is drawn again.
    void loseAndRecreateTheDevice()
    {
        fixture.control()->loseDevices();
        EXPECT_FALSE(fixture.render.renderFrame());
        fixture.control()->allowRecreate();
        int frames = 0;
        while (!fixture.render.renderFrame() && frames < 5)
            ++frames;
        EXPECT_LT(frames, 5);
    }
    Q7Mesh& boxMesh() { return fixture.load("box", false)->elements[0]->lods[0]; }

    ModelFixture fixture;
    std::unique_ptr<Model> box;
};

TEST_F(ModelCache, UnreferencedModelDataIsFreedAFewSlotsEachSecond)
{
    pushBox();
    ASSERT_TRUE(entry("box").allocate());
    for (const std::string& name : spares()) {
        ASSERT_NE(fixture.load(name.c_str()), nullptr);
        ASSERT_TRUE(entry(name).allocate());
    }

    // Less than a second since the last walk: nothing is looked at.
    frame(0.0);
    EXPECT_EQ(sparesInMemory(), 8);
    // Nine slots: each second's walk looks at three of them in name order.
    const int left[] = {6, 3, 0};
    for (int expected : left) {
        frame(1.0);
        EXPECT_EQ(sparesInMemory(), expected);
    }
    for (const std::string& name : spares()) {
        EXPECT_FALSE(entry(name).has(ResourceEntryBase::allocated)) << name;
        EXPECT_FALSE(entry(name).has(ResourceEntryBase::dataLoaded)) << name;
    }
    // The pushed model's data stays on the device.
    EXPECT_TRUE(entry("box").has(ResourceEntryBase::allocated));
    EXPECT_TRUE(boxMesh().has(meshflag::Allocated));

    // Once its model lets go, the next walk frees it too.
    ASSERT_TRUE(box->pop(0));
    frame(1.0);
    EXPECT_FALSE(entry("box").has(ResourceEntryBase::headerLoaded));
    EXPECT_EQ(entry("box").data, nullptr);

    // Pushed again, the model loads its data anew.
    ASSERT_TRUE(box->push());
    EXPECT_TRUE(entry("box").has(ResourceEntryBase::headerLoaded));
    EXPECT_TRUE(box->elements[0]->has(elementstate::Allocated));
}

TEST_F(ModelCache, RestoringTheDeviceAllocatesTheDataOfPushedModelsOnly)
{
    connectDeviceOwners();
    pushBox();
    ASSERT_TRUE(entry("box").allocate());
    ASSERT_NE(fixture.load("m0"), nullptr);
    ASSERT_TRUE(entry("m0").allocate());

    loseAndRecreateTheDevice();
    EXPECT_TRUE(fixture.render.deviceObjectsAllocated());
    // Restored before anything draws it.
    EXPECT_TRUE(entry("box").has(ResourceEntryBase::allocated));
    EXPECT_TRUE(boxMesh().has(meshflag::Allocated));
    EXPECT_NE(boxMesh().indexStream.buffer, nullptr);
    // Unused data keeps its header and waits for a use.
    EXPECT_FALSE(entry("m0").has(ResourceEntryBase::allocated));
    EXPECT_TRUE(entry("m0").has(ResourceEntryBase::headerLoaded));
}

TEST_F(ModelCache, TheResourceLogNamesTheRenderCoresDeallocation)
{
    connectDeviceOwners();
    uint32_t& logFlags = GameCore::instance().logFlags();
    const uint32_t saved = logFlags;
    for (bool resourceLog : {false, true}) {
        SCOPED_TRACE(resourceLog);
        logFlags = resourceLog ? saved | debugflags::ResourceLog : saved & ~debugflags::ResourceLog;
        LogWatch log;
        loseAndRecreateTheDevice();
        EXPECT_EQ(log.saw("Deallocate render core data"), resourceLog);
    }
    logFlags = saved;
}

} // namespace
