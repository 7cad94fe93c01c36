// The render core's vertex declarations follow its device objects: made when
// they are allocated, gone with them, made again after the device was lost.

#include <gtest/gtest.h>

#include "render/RenderCore.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/VideoFixture.h"

using namespace videotest;

// Follows the declarations through two allocations. The first is called directly, as initialize()
// leaves the slots empty; the second runs inside step() through the hooks, after the lost device
// was replaced.
TEST(VertexDeclarations, MadeWithTheDeviceObjectsAndAgainAfterADeviceLoss)
{
    VideoFixture fixture;
    ASSERT_TRUE(fixture.start());
    StillFrameSystem stillFrames;
    RenderCore render(fixture.video, stillFrames);
    // The hooks refer to `render`, which is declared after the fixture, so no step() may run once
    // `render` is gone.
    fixture.video.hooks.releaseDeviceObjects = [&] { render.deallocate_device(); };
    fixture.video.hooks.allocateDeviceObjects = [&] { return render.allocate_device(); };
    ASSERT_TRUE(render.initialize());
    EXPECT_EQ(render.stateCache().declarations[0], nullptr);

    fixture.control->clearLog();
    ASSERT_TRUE(render.allocate_device());
    EXPECT_EQ(fixture.control->callCount("CreateVertexDeclaration"), 49u);
    gfx::VertexDeclaration* before = render.stateCache().declarations[18];
    ASSERT_NE(before, nullptr);
    // The row owns the declaration and the state cache holds a plain pointer to it, so the cache
    // has to be refilled whenever the rows are made anew.
    EXPECT_EQ(render.declarations().row(18).declaration.get(), before);

    fixture.control->loseDevices();
    EXPECT_FALSE(fixture.video.device().checkDevice());
    fixture.control->allowRecreate();
    fixture.control->clearLog();
    ASSERT_TRUE(fixture.video.device().step());
    EXPECT_EQ(fixture.control->callCount("CreateVertexDeclaration"), 49u);
    for (gfx::VertexDeclaration* declaration : render.stateCache().declarations)
        EXPECT_NE(declaration, nullptr);

    // Releasing must empty the cache as well, or its pointers would outlive their declarations.
    render.deallocate_device();
    for (gfx::VertexDeclaration* declaration : render.stateCache().declarations)
        EXPECT_EQ(declaration, nullptr);
}
