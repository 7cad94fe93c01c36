#pragma once
// The walls of a mask picture for the still frames' physics world: every
// boundary between solid and empty pixels becomes a thin vertical quad along the
// boundary that stands through the world's depth. The quads are appended to a
// point list and an index list, which the world cooks into a static triangle mesh.

#include <cstdint>
#include <string_view>
#include <vector>

class ImageBuffer;

class WallMesh {
public:
    // Three floats (x, y, z) a point, four points a wall.
    std::vector<float> points;
    // Two triangles of the same winding a wall: b, b+1, b+2 and b+3, b, b+2.
    std::vector<int32_t> indices;

    // Appends the walls of `image` for an item of `width` x `height` centred on
    // its origin, x to the right and z upwards, each wall from y = 0 to y = `depth`.
    // A pixel is solid when its bytes, read little-endian (one byte for one- and
    // two-byte pixels), are greater than 0 as a signed 32-bit integer; pixels
    // beyond the border repeat it, so no wall runs along the picture's border.
    // Without readable pixels it logs "Can't allocate SF physics image Mask [name]"
    // and returns false; a picture with no wall returns true and adds nothing.
    bool trace(const ImageBuffer* image, std::string_view pictureName, float width, float height, float depth);

    std::size_t wallCount() const { return indices.size() / 6; }
};
