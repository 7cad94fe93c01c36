// The particle layer of still-frame items: emission points from a written mask
// picture with scripted random draws (which cells, where, in what order), the
// effect words that play and pause, and the operations without a particle.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/ImageBuffer.h"
#include "core/Random.h"
#include "core/Time.h"
#include "stillframe/StillFrameParticles.h"
#include "stillframe/StillFrameScriptDataItem.h"
#include "tests/stillframe/StillFrameFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/MaskWriter.h"

namespace {

using testsupport::LogWatch;

// Draws handed out in order; a draw past the end fails the test.
struct ScriptedDraws {
    std::deque<int> rands;
    std::deque<float> units;
    int randCalls = 0;
    int unitCalls = 0;

    StillFrameEmissionRandom source()
    {
        return {[this] {
                    ++randCalls;
                    if (rands.empty()) {
                        ADD_FAILURE() << "rand() drawn too often";
                        return 0;
                    }
                    const int value = rands.front();
                    rands.pop_front();
                    return value;
                },
                [this] {
                    ++unitCalls;
                    if (units.empty()) {
                        ADD_FAILURE() << "randomFloat() drawn too often";
                        return 0.0f;
                    }
                    const float value = units.front();
                    units.pop_front();
                    return value;
                }};
    }
};

// A 4 x 4 mask written as a 32-bit TGA and read back, its solid pixels
// carrying the alpha of the table; the sampler reads the texel under (u, v),
// coordinates wrapping as a repeated texture's do.
class MaskAlpha {
public:
    explicit MaskAlpha(const std::vector<std::vector<uint8_t>>& alpha)
    {
        testsupport::MaskRows rows;
        for (const auto& row : alpha) {
            std::string text;
            for (uint8_t a : row)
                text += a ? '#' : '.';
            rows.push_back(text);
        }
        std::vector<uint8_t> file = testsupport::writeMask(rows, {testsupport::MaskFormat::Tga32, 0xFF000000u, 0});
        EXPECT_TRUE(ImageBuffer::loadFromMemory(static_cast<int>(file.size()), image_, file.data(), false));
        alpha_ = alpha;
    }

    int32_t operator()(float u, float v) const
    {
        const int x = static_cast<int>(u * 4.0f) % 4;
        const int y = static_cast<int>(v * 4.0f) % 4;
        const uint8_t* pixel = image_.pixels() + (y * image_.width + x) * image_.bytesPerPixel;
        return pixel[3] ? alpha_[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] : 0;
    }

private:
    ImageBuffer image_;
    std::vector<std::vector<uint8_t>> alpha_;
};

void expectPoint(const Vector& got, float x, float y)
{
    EXPECT_NEAR(got.x, x, 1e-6f);
    EXPECT_NEAR(got.y, y, 1e-6f);
    EXPECT_EQ(got.z, 0.0f);
}

// Alpha by row, top first: the cells of an 8 x 8 item are the mask's pixels.
const std::vector<std::vector<uint8_t>> FourByFour = {
    {255, 0, 0, 128},
    {0, 255, 0, 0},
    {0, 0, 0, 0},
    {10, 0, 0, 255},
};

TEST(StillFrameEmission, CellsPassTheirAlphaTestAreJitteredAndShuffled)
{
    MaskAlpha mask(FourByFour);
    ScriptedDraws draws;
    // Columns first: (0,0) 255, (0,3) 10, (1,1) 255, (3,0) 128, (3,3) 255; 20 % 255 is above 10.
    draws.rands = {0, 20, 254, 100, 510};
    // The shuffle: k from 0 to 19 swaps point k % 4 with point rand() % 4.
    draws.rands.push_back(3);
    for (int k = 1; k < 20; ++k)
        draws.rands.push_back(0);
    draws.units = {0.5f, 0.25f, 0.0f, 1.0f, 1.0f, 0.0f, 0.75f, 0.5f};
    StillFrameRect rect;
    rect.width = rect.height = 8.0f;
    std::vector<Vector> points(7);
    StillFrameParticles::buildEmission(points, std::cref(mask), rect, 4.0f, 4.0f, 0.0f, 0.0f, 1.0f, 1.0f,
                                       draws.source());

    EXPECT_EQ(draws.randCalls, 25);
    EXPECT_EQ(draws.unitCalls, 8);
    ASSERT_EQ(points.size(), 4u);
    // Before the shuffle: A (0,0), B (1,1), C (3,0), D (3,3); after it A, D, B, C.
    expectPoint(points[0], -0.04f, 0.045f);
    expectPoint(points[1], 0.025f, -0.02f);
    expectPoint(points[2], -0.03f, 0.01f);
    expectPoint(points[3], 0.03f, 0.05f);
}

// The game's draws take the shuffle's integers in runs: the points are those
// the same seeds give when every integer is drawn on its own. A 96 x 96 item
// over the 4 x 4 mask has 2304 cells, whose shuffle passes one run of draws.
TEST(StillFrameEmission, TheGamesRunsOfDrawsGiveTheSinglyDrawnPoints)
{
    MaskAlpha mask({{0, 250, 230, 240}, {255, 0, 210, 220}, {235, 245, 0, 200}, {215, 225, 205, 0}});
    StillFrameRect rect;
    rect.width = rect.height = 96.0f;
    const auto emit = [&](const StillFrameEmissionRandom& draws) {
        gameSrand(321);
        randomGenerator().seed(654);
        std::vector<Vector> points;
        StillFrameParticles::buildEmission(points, std::cref(mask), rect, 48.0f, 48.0f, 0.0f, 0.0f, 1.0f, 1.0f,
                                           draws);
        return points;
    };
    const std::vector<Vector> runs = emit(StillFrameEmissionRandom::game());
    const std::vector<Vector> single = emit({[] { return gameRand(); }, [] { return randomFloat(); }});
    ASSERT_GT(runs.size() * 5, 4096u);
    ASSERT_EQ(runs.size(), single.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        ASSERT_EQ(runs[i].x, single[i].x) << i;
        ASSERT_EQ(runs[i].y, single[i].y) << i;
    }
}

TEST(StillFrameEmission, TurnedItemTurnsItsPointsAndCoordinatesWrap)
{
    MaskAlpha mask({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 255}});
    ScriptedDraws draws;
    // One cell passes; the shuffle of one point draws five times.
    draws.rands = {0, 0, 0, 0, 0, 0};
    draws.units = {0.5f, 0.5f};
    StillFrameRect rect;
    rect.width = rect.height = 8.0f;
    rect.angle = 180.0f;
    std::vector<Vector> points;
    // u and v of 1.5 start the samples at 0.5: cell 1 reads pixel 3.
    StillFrameParticles::buildEmission(points, std::cref(mask), rect, 4.0f, 4.0f, 1.5f, 1.5f, 1.0f, 1.0f,
                                       draws.source());
    ASSERT_EQ(points.size(), 1u);
    // Cell (1, 1) reads pixel (3, 3): local (2 - 4, 4 - 2), turned half round.
    expectPoint(points[0], 0.02f, -0.02f);
}

TEST(StillFrameEmission, EmptyMaskGivesNoPointsAndDrawsNothing)
{
    MaskAlpha mask({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    ScriptedDraws draws;
    StillFrameRect rect;
    rect.width = rect.height = 8.0f;
    std::vector<Vector> points(3);
    StillFrameParticles::buildEmission(points, std::cref(mask), rect, 4.0f, 4.0f, 0.0f, 0.0f, 1.0f, 1.0f,
                                       draws.source());
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(draws.randCalls, 0);
}

class StillFrameParticleLayer : public sftest::StillFrameTest {
protected:
    void SetUp() override { startScripts(); }
};

TEST_F(StillFrameParticleLayer, EffectWordsMoveBetweenPlayAndPause)
{
    StillFrameScriptDataItem* target = item("spark", 0, 0);
    StillFrameParticles& layer = target->particles;
    ASSERT_TRUE(layer.setEffect(*target, "show", true));
    ASSERT_TRUE(layer.setEffect(*target, "hide_pp", false));
    ASSERT_TRUE(layer.setEffect(*target, "MOUSE", true));
    EXPECT_EQ(layer.playEffects, (1u << 1) | (1u << 4));
    EXPECT_EQ(layer.pauseEffects, 1u << 10);
    ASSERT_TRUE(layer.setEffect(*target, "mouse", false));
    EXPECT_EQ(layer.playEffects, 1u << 1);
    EXPECT_EQ(layer.pauseEffects, (1u << 10) | (1u << 4));

    LogWatch log;
    EXPECT_FALSE(layer.setEffect(*target, "trace", true));
    EXPECT_TRUE(log.saw("Can't set undefined effect [trace] for [spark] Sf particle"));
    EXPECT_EQ(stillFrameEffectByWord("Scroll"), 11);
    EXPECT_EQ(stillFrameEffectByWord("show_pp"), 9);
}

TEST_F(StillFrameParticleLayer, WithoutAParticleNothingRunsOrDraws)
{
    StillFrameScriptDataItem* target = item("spark", 0, 0, 40, 20);
    StillFrameParticles& layer = target->particles;
    EXPECT_FALSE(layer.pause(true));
    EXPECT_EQ(layer.draw(0, sftest::worldTime(1.0, 0.1), nullptr), StillFrameParticles::NothingLeft);

    LogWatch log;
    EXPECT_FALSE(layer.setParticle(*target, "Sparks"));
    EXPECT_TRUE(log.saw("SF[spark]->setParticle: Can't create particle [sparks]"));
    EXPECT_EQ(layer.x, 20.0f) << "the origin moved to the item's centre";
    EXPECT_EQ(layer.y, 10.0f);

    layer.setEffect(*target, "move", true);
    EXPECT_TRUE(layer.setParticle(*target, ""));
    EXPECT_EQ(layer.playEffects, 0u);
    EXPECT_EQ(layer.particle(), nullptr);
}

} // namespace
