/*
 * Builds the lab screen's pictures in memory as single-level A8R8G8B8 DDS files and pairs each
 * with the name it is packed under. The strip and the dial's frames read the same colour table, so
 * dial picture n always matches frame n of the strip.
 */
#include "tools/demodata/DemoLab.h"

#include <cstddef>
#include <string>

#include "tools/packwriter/DdsWriter.h"

namespace demodata {

namespace {

packwriter::Bytes labStripPicture()
{
    constexpr uint32_t Frames = std::size(LabStripColours);
    constexpr uint32_t Width = Frames * LabStripFrameSide;
    constexpr uint32_t Height = LabStripFrameSide;
    std::vector<uint32_t> pixels(std::size_t{Width} * Height);
    for (uint32_t y = 0; y < Height; ++y) {
        // Integer division picks the frame: columns 0 to 15 take colour 0, column 16 starts colour
        // 1 and column 63 ends colour 3.
        for (uint32_t x = 0; x < Width; ++x)
            pixels[std::size_t{y} * Width + x] = LabStripColours[x / LabStripFrameSide];
    }
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, Width, Height};
    image.levels.push_back(packwriter::ddsLevel(image.format, pixels, Width, Height));
    return packwriter::ddsFile(image);
}

// A 16 x 16 picture of one colour: a frame of the dial, a set of the switch.
packwriter::Bytes labPlainPicture(uint32_t colour)
{
    constexpr uint32_t Side = LabStripFrameSide;
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, Side, Side};
    image.levels.push_back(
        packwriter::ddsLevel(image.format, std::vector<uint32_t>(std::size_t{Side} * Side, colour), Side, Side));
    return packwriter::ddsFile(image);
}

} // namespace

std::vector<File> labFiles()
{
    std::vector<File> files = {{"demo_lab_strip.dds", labStripPicture()}};
    // The fixed "000" gives a four-digit number only up to frame 9; an eleventh colour would be
    // named "00010".
    for (std::size_t frame = 0; frame < std::size(LabStripColours); ++frame)
        files.push_back({"demo_lab_dial000" + std::to_string(frame) + ".dds", labPlainPicture(LabStripColours[frame])});
    files.push_back({"demo_lab_switch.dds", labPlainPicture(LabSwitchColours[0])});
    files.push_back({"demo_lab_switch-m01.dds", labPlainPicture(LabSwitchColours[1])});
    return files;
}

} // namespace demodata
