/*
 * Supplies the view matrix, the two lamp elements and the lamp picture for the scene's backdrop.
 * Both elements name the same texture, and the file's name is made from that same constant, so the
 * two stay in step.
 */
#include "tools/demodata/DemoPainting.h"

#include <cstdint>
#include <string>

#include "tools/packwriter/DdsWriter.h"

namespace demodata {

namespace {

constexpr const char* LampPicture = "demo_lamp";
// The lamps' places in the 640 x 480 picture, over its background.
constexpr int16_t LampTop = 60;
constexpr int16_t LampSide = 32;
// With a side of 32 the lamps cover columns 120 to 151 and 480 to 511, inside the picture's 640.
constexpr int16_t LampLeft[2] = {120, 480};
constexpr float LampDepth = 0.5f;
constexpr uint32_t HasAlpha = 0x2;

} // namespace

// A half turn about the upright: negating both the x and the z row keeps the determinant at 1, so
// the view faces +z without being mirrored.
packwriter::Floats12 paintingView()
{
    // Rows x, y and z: the view looks along the negated z row.
    return {-1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f, PaintingPlace[0], PaintingPlace[1], PaintingPlace[2]};
}

std::vector<packwriter::SpriteElementRecord> paintedLamps()
{
    std::vector<packwriter::SpriteElementRecord> lamps;
    for (int i = 0; i < 2; ++i) {
        packwriter::SpriteElementRecord lamp;
        lamp.id = PaintedLamps[i];
        lamp.texture = LampPicture;
        lamp.x = LampLeft[i];
        lamp.y = LampTop;
        lamp.dx = LampSide;
        lamp.dy = LampSide;
        lamp.depth = LampDepth;
        lamp.flags = HasAlpha;
        lamps.push_back(lamp);
    }
    return lamps;
}

std::vector<File> paintingFiles()
{
    constexpr uint32_t side = 8;
    packwriter::DdsImage picture{packwriter::DdsFormat::A8R8G8B8, side, side};
    picture.levels.push_back(
        packwriter::ddsLevel(picture.format, std::vector<uint32_t>(std::size_t{side} * side, 0xFFFFE080u), side, side));
    return {{std::string(LampPicture) + ".dds", packwriter::ddsFile(picture)}};
}

} // namespace demodata
