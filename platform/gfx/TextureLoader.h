#pragma once
// Textures made from image files in memory and filled by callbacks, in place
// of the helper library that came with the original device: the requirement
// check that corrects a request to what the device takes, creation of 2D and
// cube textures from DDS or TGA data (resizing, mip generation and format
// conversion, DXT compression included, in software), and texel fills.
//
// Textures of the default pool are made dynamic so that their levels can be
// written; every other argument reaches the device as given.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/gfx/Device.h"
#include "platform/gfx/ImageFile.h"

namespace platform::gfx {

// Size or level count taken from the file (levels: a full chain).
constexpr std::uint32_t kDefault = 0xFFFFFFFFu;
// Level count or format as the file has it.
constexpr std::uint32_t kFromFile = 0xFFFFFFFDu;
constexpr Format kFormatFromFile = static_cast<Format>(kFromFile);

// Image and mip filters of a load.
namespace imagefilter {
constexpr std::uint32_t NONE = 1;
constexpr std::uint32_t POINT = 2;
constexpr std::uint32_t LINEAR = 3;
constexpr std::uint32_t DEFAULT = kDefault;
}  // namespace imagefilter

struct TextureLoad {
    std::uint32_t width = kDefault, height = kDefault, mipLevels = kDefault;
    std::uint32_t usage = 0;
    Format format = Format::UNKNOWN;
    Pool pool = Pool::MANAGED;
    std::uint32_t filter = imagefilter::DEFAULT, mipFilter = imagefilter::DEFAULT;
};

// Corrects a request to what the device can make: 0 or kDefault sizes become
// 256, sizes are limited by the caps (and made powers of two where the caps
// ask), levels by the chain, an unknown format becomes A8R8G8B8 and R8G8B8
// becomes X8R8G8B8. InvalidCall for depth formats.
Result checkTextureRequirements(Device& device, std::uint32_t& width, std::uint32_t& height, std::uint32_t& levels,
                                std::uint32_t usage, Format& format, Pool pool);
Result checkCubeTextureRequirements(Device& device, std::uint32_t& edge, std::uint32_t& levels, std::uint32_t usage,
                                    Format& format, Pool pool);

// A 2D texture from DDS or TGA data (the first face of a cube file). `info`
// receives the file's description; `why` the reason of an InvalidData.
Result createTextureFromFileInMemory(Device& device, std::span<const std::uint8_t> data, const TextureLoad& load,
                                     std::unique_ptr<Texture>& out, ImageInfo* info = nullptr,
                                     std::string* why = nullptr);
// A cube texture from a DDS cube file, managed pool, levels and format as in the file.
Result createCubeTextureFromFileInMemory(Device& device, std::span<const std::uint8_t> data,
                                         std::unique_ptr<CubeTexture>& out, std::string* why = nullptr);

// One texel's value (red, green, blue, alpha in 0..1) from its centre
// coordinate and the texel size; a 2D fill gives (u, v, 0), a cube fill the
// direction through the texel centre.
using TexelFill = std::function<void(float out[4], const float coordinate[3], const float texelSize[3])>;

// Fills every level of a texture; fails when a level cannot be locked or its
// format written.
Result fillTexture(Texture& texture, const TexelFill& fill);
Result fillCubeTexture(CubeTexture& texture, const TexelFill& fill);

// The usage a loader gives a texture of this pool so that it can write it.
std::uint32_t writableUsage(std::uint32_t usage, Pool pool);

}  // namespace platform::gfx
