// Texture files (DDS and TGA) as the graphics layer reads them and makes
// textures of them on the null device. The first byte chooses the load: the
// file as it is, a resize, a conversion (DXT compression included) or a cube.
// A DDS file that reads is written again by packwriter, a true-colour TGA by
// the tests' TGA writer, and must read back to the same levels.

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/gfx/TextureLoader.h"
#include "platform/gfx/null/NullGfx.h"
#include "tests/support/TgaWriter.h"
#include "tools/packwriter/DdsWriter.h"

namespace {

namespace gfx = platform::gfx;
using packwriter::DdsFormat;

// The device that the whole process shares: the entry point builds it on the first non-empty input
// and makes every texture on it. The members are destroyed in reverse order, so the device goes
// before the api that made it. The control stays reachable here because its log is cleared after
// each input.
struct Device {
    std::shared_ptr<gfx::null::Control> control = std::make_shared<gfx::null::Control>();
    std::unique_ptr<gfx::Api> api;
    std::unique_ptr<gfx::Device> device;

    Device()
    {
        api = gfx::null::createApi(control);
        gfx::PresentParameters params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 64;
        params.backBufferFormat = gfx::Format::X8R8G8B8;
        fuzzsupport::require(gfx::succeeded(api->createDevice(0, gfx::DeviceType::HAL, nullptr,
                                                              gfx::create::HARDWARE_VERTEXPROCESSING, params, device)),
                             "null device");
    }
};

// Fields not set here keep the defaults of TextureLoad.
gfx::TextureLoad load(std::uint32_t width, std::uint32_t height, std::uint32_t levels, gfx::Format format,
                      gfx::Pool pool = gfx::Pool::MANAGED)
{
    gfx::TextureLoad made;
    made.width = width;
    made.height = height;
    made.mipLevels = levels;
    made.format = format;
    made.pool = pool;
    return made;
}

// What the texture handlers ask of the loader, and a few conversions besides.
const gfx::TextureLoad Loads[] = {
    load(gfx::kDefault, gfx::kDefault, gfx::kDefault, gfx::Format::UNKNOWN),
    load(gfx::kDefault, gfx::kDefault, gfx::kFromFile, gfx::kFormatFromFile),
    load(16, 8, gfx::kDefault, gfx::Format::DXT1),
    load(gfx::kDefault, gfx::kDefault, 1, gfx::Format::DXT5),
    load(4, 4, gfx::kDefault, gfx::Format::A8R8G8B8, gfx::Pool::DEFAULT),
    load(gfx::kDefault, gfx::kDefault, 2, gfx::Format::R5G6B5),
    load(gfx::kDefault, gfx::kDefault, gfx::kFromFile, gfx::Format::A4R4G4B4),
    load(3, 5, gfx::kDefault, gfx::Format::L8),
};
// One past the last index of the table: with eight loads, choices 0 to 7 pick a row and 8 picks
// the cube. A new row moves the cube choice along, but also changes which load the first byte of
// an existing input selects.
constexpr std::size_t CubeLoad = std::size(Loads);

// The formats the reader takes, as the DDS writer names them.
constexpr std::pair<gfx::Format, DdsFormat> DdsFormats[] = {
    {gfx::Format::DXT1, DdsFormat::DXT1},
    {gfx::Format::DXT2, DdsFormat::DXT2},
    {gfx::Format::DXT3, DdsFormat::DXT3},
    {gfx::Format::DXT4, DdsFormat::DXT4},
    {gfx::Format::DXT5, DdsFormat::DXT5},
    {gfx::Format::A8R8G8B8, DdsFormat::A8R8G8B8},
    {gfx::Format::X8R8G8B8, DdsFormat::X8R8G8B8},
    {gfx::Format::R8G8B8, DdsFormat::R8G8B8},
    {gfx::Format::R5G6B5, DdsFormat::R5G6B5},
    {gfx::Format::X1R5G5B5, DdsFormat::X1R5G5B5},
    {gfx::Format::A1R5G5B5, DdsFormat::A1R5G5B5},
    {gfx::Format::A4R4G4B4, DdsFormat::A4R4G4B4},
    {gfx::Format::L8, DdsFormat::L8},
    {gfx::Format::A8, DdsFormat::A8},
};

// Gives nullopt for a format without a row, which rewritten() treats as a failure for a DDS file.
// A format added to the DDS reader therefore needs a row in the table too.
std::optional<DdsFormat> ddsFormat(gfx::Format format)
{
    for (const auto& [read, written] : DdsFormats) {
        if (read == format)
            return written;
    }
    return std::nullopt;
}

bool sameLevels(const gfx::ImageFile& a, const gfx::ImageFile& b)
{
    // The level counts must match before the loop, which indexes both lists with the same i.
    if (a.info.width != b.info.width || a.info.height != b.info.height || a.info.mipLevels != b.info.mipLevels ||
        a.info.format != b.info.format || a.faces != b.faces || a.levels.size() != b.levels.size())
        return false;
    for (std::size_t i = 0; i < a.levels.size(); ++i) {
        const gfx::ImageLevel& x = a.levels[i];
        const gfx::ImageLevel& y = b.levels[i];
        // The range comparison also fails when the two byte counts differ.
        if (x.width != y.width || x.height != y.height || !std::ranges::equal(x.bytes, y.bytes))
            return false;
    }
    return true;
}

// The file written again from what was read; empty when no writer takes it.
fuzzsupport::Bytes rewritten(const gfx::ImageFile& file)
{
    if (file.info.fileFormat == gfx::ImageFileFormat::DDS) {
        const std::optional<DdsFormat> format = ddsFormat(file.info.format);
        fuzzsupport::require(format.has_value(), "DDS format read has a writer");
        // Six faces make the image a cube; any other count writes a plain texture. The levels are
        // passed on in the reader's order, and sameLevels() later compares them by index.
        packwriter::DdsImage image{*format, file.info.width, file.info.height, file.faces == 6};
        for (const gfx::ImageLevel& level : file.levels)
            image.levels.emplace_back(level.bytes.begin(), level.bytes.end());
        return packwriter::ddsFile(image);
    }
    // Other formats give an empty result, and the caller then skips the comparison.
    if (file.info.format != gfx::Format::A8R8G8B8 && file.info.format != gfx::Format::X8R8G8B8)
        return {};
    // The level holds B, G, R, A bytes; a 24-bit file drops the alpha it never had.
    const int bytes = file.info.format == gfx::Format::A8R8G8B8 ? 4 : 3;
    std::vector<std::uint8_t> pixels;
    const std::span<const std::uint8_t> level = file.levels.front().bytes;
    // Steps over four stored bytes per pixel and copies the first three or all four. A 24-bit
    // image of 2 by 1 pixels has a level of 8 bytes and gives 6 bytes of pixels.
    for (std::size_t at = 0; at < level.size(); at += 4)
        pixels.insert(pixels.end(), level.begin() + static_cast<std::ptrdiff_t>(at),
                      level.begin() + static_cast<std::ptrdiff_t>(at) + bytes);
    testsupport::TgaLayout layout;
    layout.width = static_cast<int>(file.info.width);
    layout.height = static_cast<int>(file.info.height);
    layout.bitsPerPixel = bytes * 8;
    return testsupport::makeTga(layout, pixels);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static Device device;
    // The remainder keeps any byte in range: of nine choices, 8 is the cube, 9 wraps to row 0 and
    // 20 gives row 2, the 16 by 8 DXT1 load.
    const std::size_t choice = data[0] % (CubeLoad + 1);
    // The selector byte is not part of the file; an input of one byte leaves an empty file, which
    // is still tried.
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    gfx::ImageFile file;
    gfx::ImageInfo info;
    const gfx::Result read = gfx::readImageFile(bytes, file);
    // Both calls must return the same result code, so two failures with different codes also count
    // as a disagreement.
    fuzzsupport::require(gfx::imageInfoFromMemory(bytes, info) == read, "the description agrees with the read");
    if (gfx::succeeded(read)) {
        fuzzsupport::require(info.width == file.info.width && info.height == file.info.height &&
                                 info.format == file.info.format && info.mipLevels == file.info.mipLevels,
                             "the description is the file's");
        const fuzzsupport::Bytes again = rewritten(file);
        if (!again.empty()) {
            gfx::ImageFile reread;
            fuzzsupport::require(gfx::succeeded(gfx::readImageFile(again, reread)), "rewritten file reads");
            fuzzsupport::require(sameLevels(file, reread), "rewritten file's levels");
        }
    }

    // The cube's result is not checked, as a readable file need not hold a cube. Each texture
    // lives only inside its branch, so it is released before the log is cleared.
    if (choice == CubeLoad) {
        std::unique_ptr<gfx::CubeTexture> cube;
        gfx::createCubeTextureFromFileInMemory(*device.device, bytes, cube);
    } else {
        std::unique_ptr<gfx::Texture> texture;
        const gfx::Result made = gfx::createTextureFromFileInMemory(*device.device, bytes, Loads[choice], texture);
        // The rule runs one way: an unreadable file must make no texture, while a readable one may
        // still be refused by the chosen load.
        fuzzsupport::require(gfx::failed(read) ? gfx::failed(made) : true, "a file that does not read makes nothing");
    }
    // The device outlives the input, so without this its log would carry over into the next one.
    device.control->clearLog();
    fuzzsupport::endInput();
    return 0;
}
