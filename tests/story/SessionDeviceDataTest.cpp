// The device-data steps around a scene load: the sound buffers get their
// device data back, and the scene made current starts its randomised
// characters' period anew.

#include <gtest/gtest.h>

#include "core/Time.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundCore.h"
#include "tests/story/SessionFixture.h"

namespace {

using sessiontest::session;
using sessiontest::SessionScenes;

TEST_F(SessionScenes, ASceneLoadGivesTheSoundBuffersTheirDeviceDataBack)
{
    SoundBufferCache& cache = GameCore::instance().sound().cache();
    // As a device loss leaves it: new buffers would not be given voices.
    cache.preallocate = false;
    ASSERT_NE(session().loadScene("inn"), nullptr);
    EXPECT_TRUE(cache.preallocate);
}

TEST_F(SessionScenes, TheSceneMadeCurrentStartsItsCharactersPeriodAtTheLoad)
{
    Scene* inn = session().loadScene("inn");
    ASSERT_NE(inn, nullptr);
    ASSERT_NE(session().loadScene("attic"), nullptr);
    // Coming back to a listed scene does not initialise it again.
    inn->lastNpcRandomize = -7.0;
    ASSERT_EQ(session().loadScene("inn"), inn);
    EXPECT_EQ(inn->lastNpcRandomize, CurrentTime(-1.0).game.time);
}

} // namespace
