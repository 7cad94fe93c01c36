// Mask pictures traced into walls: a picture that decodes gives quads of four
// points and six indices within the points, each a wall of some length inside
// the item, standing from 0 to the depth, and no edge found along the
// picture's border.

#include <cmath>

#include "core/ImageBuffer.h"
#include "fuzz/FuzzSupport.h"
#include "stillframe/WallMesh.h"

namespace {

// Larger pictures decode, but tracing them only takes longer.
constexpr long WallFuzzMaxPixels = 256 * 256;
constexpr float WallFuzzDepth = 64.0f;

void checkWalls(const WallMesh& mesh, int width, int height)
{
    using fuzzsupport::require;
    const std::size_t walls = mesh.indices.size() / 6;
    require(mesh.indices.size() % 6 == 0 && mesh.points.size() == walls * 12, "4 points and 6 indices a wall");
    const auto pointCount = static_cast<int32_t>(mesh.points.size() / 3);
    for (const int32_t index : mesh.indices)
        require(index >= 0 && index < pointCount, "index within the points");

    // The item is the picture's size doubled: the reference lines of pixel
    // columns and rows run from the first pixel's to the last one's.
    const float left = 2.0f * (-0.5f - static_cast<float>(width) * 0.5f);
    const float right = 2.0f * (static_cast<float>(width - 1) - 0.5f - static_cast<float>(width) * 0.5f);
    const float top = -2.0f * (-0.5f - static_cast<float>(height) * 0.5f);
    const float bottom = -2.0f * (static_cast<float>(height - 1) - 0.5f - static_cast<float>(height) * 0.5f);
    for (std::size_t k = 0; k < walls; ++k) {
        const float* p = mesh.points.data() + 12 * k;
        for (int corner = 0; corner < 4; ++corner) {
            const float x = p[3 * corner];
            const float y = p[3 * corner + 1];
            const float z = p[3 * corner + 2];
            require(std::isfinite(x) && std::isfinite(z), "finite point");
            require(x >= left && x <= right && z <= top && z >= bottom, "point inside the item");
            require(y == (corner < 2 ? 0.0f : WallFuzzDepth), "wall through the depth");
        }
        require(p[0] != p[3] || p[2] != p[5], "wall of some length");
        // Which edge a straight wall traces shows in its direction: top edges
        // run right, bottom edges left (both on the row's upper line), left
        // edges up, right edges down (both on the column's left line). None of
        // them may be an edge between the picture and what lies beyond it.
        const bool across = p[2] == p[5];
        const bool down = p[0] == p[3];
        require(!(across && p[3] > p[0] && p[2] == top), "no top edge along the top border");
        require(!(across && p[3] < p[0] && p[2] == bottom), "no bottom edge along the bottom border");
        require(!(down && p[5] > p[2] && p[0] == left), "no left edge along the left border");
        require(!(down && p[5] < p[2] && p[0] == right), "no right edge along the right border");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    ImageBuffer image;
    if (ImageBuffer::loadFromMemory(static_cast<int>(size), image, data, false) &&
        static_cast<long>(image.width) * image.height <= WallFuzzMaxPixels) {
        WallMesh mesh;
        const bool traced = mesh.trace(&image, "fuzz", 2.0f * static_cast<float>(image.width),
                                       2.0f * static_cast<float>(image.height), WallFuzzDepth);
        if (traced)
            checkWalls(mesh, image.width, image.height);
        else
            fuzzsupport::require(mesh.points.empty() && mesh.indices.empty(), "nothing added to a refused picture");
    }
    fuzzsupport::endInput();
    return 0;
}
