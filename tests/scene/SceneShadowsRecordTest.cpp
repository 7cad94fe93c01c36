// A scene's shadows saved: the record written, restored and written again, and
// its damaged forms.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/scene/SceneShadowsFixture.h"
#include "tools/packwriter/ShadowsWriter.h"

namespace {

using namespace shadowtest;

TEST_F(SceneShadowsTest, SaveRestoreSaveIsByteIdenticalAndRestoredFadesEndWithinATenth)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    // The expected bytes come from the separate packwriter, so a mistake made alike in reading and
    // saving would still show up as a difference.
    const Bytes fixture = packwriter::shadowsRecord(packwriter::shadowsExample());
    auto stream = scenetest::streamOf(fixture);
    // A successful read returns the number of bytes consumed, here the whole record.
    ASSERT_EQ(shadows->read(*stream), static_cast<int>(fixture.size()));
    EXPECT_EQ(saved(), fixture);
    ASSERT_EQ(shadows->casters().size(), 2u);
    EXPECT_EQ(shadows->casters()[0].handle, 0x01000003u);
    // Receivers keep their stored order, 9 before 5, unlike casters and lights, which must be
    // sorted.
    EXPECT_EQ(shadows->receivers(), (std::vector<uint32_t>{9u, 5u}));
    const ShadowProjection& lamp = shadows->casters()[0].projections[1];
    EXPECT_EQ(lamp.lightHandle, 0x2u);
    // Cells are not restored; a projection is without one until the atlas is laid out again.
    EXPECT_FALSE(lamp.hasCell());
    EXPECT_EQ(lamp.fade.elapsed, 0.0);
    EXPECT_EQ(lamp.fade.duration, 0.1);
    // A fade-out saved mid-way (its light gone) runs again over 0.1 s from its
    // saved from to its saved to.
    ShadowProjection restored = lamp;
    // The stale mark is set before each step, standing for the light that is gone, so the fade
    // keeps running out. Half of the 0.1 s gives 0.375, the middle of a run from 0.75 to 0.
    restored.flags |= ShadowProjection::StaleBit;
    restored.updateFade(0.05, 1.0f);
    EXPECT_NEAR(restored.fade.value, 0.375f, 1e-5f);
    restored.flags |= ShadowProjection::StaleBit;
    restored.updateFade(0.05, 1.0f);
    EXPECT_NEAR(restored.fade.value, 0.0f, 1e-5f);
    // An elapsed time of -1 marks a fade that has finished.
    EXPECT_EQ(restored.fade.elapsed, -1.0);
}

TEST_F(SceneShadowsTest, ADamagedRecordIsRefusedWholeLeavingTheShadowsAsTheyWere)
{
    makeShadows();
    const packwriter::ShadowsSpec good = packwriter::shadowsExample();
    auto stream = scenetest::streamOf(packwriter::shadowsRecord(good));
    // A good record is loaded first, so that a refused one has something to spoil.
    ASSERT_GT(shadows->read(*stream), 0);
    const Bytes before = saved();
    using packwriter::ShadowsSpec;
    struct Case {
        std::string what;
        ShadowsSpec spec;
    };
    std::vector<Case> cases;
    const std::size_t size = packwriter::shadowsRecord(good).size();
    // Tries each length short of the full record, the empty one included.
    for (std::size_t cut = 0; cut < size; ++cut)
        cases.push_back({"cut at " + std::to_string(cut), packwriter::shadowsCut(good, cut)});
    cases.push_back({"NaN fade", packwriter::shadowsWithNan(good)});
    ShadowsSpec s = good;
    s.casters[0].projections[0].direction[1] = std::numeric_limits<float>::infinity();
    cases.push_back({"infinite direction", s});
    s = good;
    s.casters[0].projections[1].elapsed = std::numeric_limits<double>::quiet_NaN();
    cases.push_back({"NaN elapsed", s});
    s = good;
    // The count is far more than the remaining bytes could hold, so it has to be refused against
    // the stream's size.
    s.storedCasterCount = 0x10000000u;
    cases.push_back({"casters past the bytes", s});
    s = good;
    s.casters[0].storedCount = 3;
    cases.push_back({"projections past the bytes", s});
    s = good;
    std::swap(s.casters[0], s.casters[1]);
    cases.push_back({"casters out of order", s});
    s = good;
    // 0x3 and the first caster's 0x01000003 differ only in the top byte, which does not make them
    // distinct casters.
    s.casters[1].handle = 0x3u;
    cases.push_back({"caster repeated by its low bits", s});
    s = good;
    std::swap(s.casters[0].projections[0], s.casters[0].projections[1]);
    cases.push_back({"lights out of order", s});
    s = good;
    s.casters[0].projections[1].light = 0x7F000001u;
    cases.push_back({"light repeated by its low bits", s});
    s = good;
    s.receivers = {9, 5, 9};
    cases.push_back({"receiver repeated", s});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto damaged = scenetest::streamOf(packwriter::shadowsRecord(c.spec));
        EXPECT_LT(shadows->read(*damaged), 0);
        // Some defects lie late in the record, so read() may replace the current lists only once
        // the whole record has passed.
        EXPECT_EQ(saved(), before);
    }
}

} // namespace
