// ddsimage: turns an uncompressed TGA picture (24 or 32 bits, either row
// order) into a one-level A8R8G8B8 DDS file.
//   ddsimage <picture.tga> <texture.dds>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/TgaPicture.h"

// Holds the whole picture in memory: file bytes, then pixels, then the finished DDS bytes. Returns
// 2 for wrong usage and 1 when reading or writing fails.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ddsimage <picture.tga> <texture.dds>\n");
        return 2;
    }
    // Binary mode keeps Windows from translating line ends inside the pixel data.
    std::ifstream in(argv[1], std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> argb;
    uint32_t width = 0, height = 0;
    if (!packwriter::readTga(file, argb, width, height)) {
        std::fprintf(stderr, "ddsimage: %s is not an uncompressed 24- or 32-bit TGA picture\n", argv[1]);
        return 1;
    }
    // The format and size given here must match those given to ddsLevel.
    packwriter::DdsImage image(packwriter::DdsFormat::A8R8G8B8, width, height);
    image.levels.push_back(packwriter::ddsLevel(packwriter::DdsFormat::A8R8G8B8, argb, width, height));
    const packwriter::Bytes bytes = packwriter::ddsFile(image);
    // Opened only after decoding succeeded, so a refused picture leaves an existing output file
    // untouched.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "ddsimage: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
