// ddsimage: turns an uncompressed TGA picture (24 or 32 bits, either row
// order) into a one-level A8R8G8B8 DDS file.
//   ddsimage <picture.tga> <texture.dds>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/packwriter/DdsWriter.h"

namespace {

constexpr std::size_t TgaHeader = 18;

bool readTga(const std::vector<uint8_t>& file, std::vector<uint32_t>& argb, uint32_t& width, uint32_t& height)
{
    if (file.size() < TgaHeader || file[1] != 0 || file[2] != 2)
        return false;
    width = file[12] | uint32_t(file[13]) << 8;
    height = file[14] | uint32_t(file[15]) << 8;
    const unsigned bytes = file[16] / 8u;
    const bool topDown = (file[17] & 0x20) != 0;
    const std::size_t start = TgaHeader + file[0];
    if ((bytes != 3 && bytes != 4) || width == 0 || height == 0 ||
        file.size() < start + std::size_t(width) * height * bytes)
        return false;
    argb.resize(std::size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t row = topDown ? y : height - 1 - y;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &file[start + (std::size_t(row) * width + x) * bytes];
            const uint32_t alpha = bytes == 4 ? p[3] : 0xFFu;
            argb[std::size_t(y) * width + x] = alpha << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ddsimage <picture.tga> <texture.dds>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> argb;
    uint32_t width = 0, height = 0;
    if (!readTga(file, argb, width, height)) {
        std::fprintf(stderr, "ddsimage: %s is not an uncompressed 24- or 32-bit TGA picture\n", argv[1]);
        return 1;
    }
    packwriter::DdsImage image(packwriter::DdsFormat::A8R8G8B8, width, height);
    image.levels.push_back(packwriter::ddsLevel(packwriter::DdsFormat::A8R8G8B8, argb, width, height));
    const packwriter::Bytes bytes = packwriter::ddsFile(image);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "ddsimage: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
