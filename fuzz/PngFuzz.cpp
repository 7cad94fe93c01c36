// PNG images: decoded as pictures, and as the alpha channel of another picture.

#include "core/ImageCodecs.h"
#include "fuzz/ImageRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzzsupport::checkImage(data, size, ImageBuffer::KindPng, [](const uint8_t* bytes, int length, ImageBuffer& image) {
        MemoryStream stream(const_cast<uint8_t*>(bytes), length);
        return imagecodecs::decodePng(stream, image);
    });
    ImageBuffer picture;
    if (picture.setSize(true, 4, 4))
        ImageBuffer::loadAlphaFromMemory(picture, data, static_cast<int>(size), false);
    fuzzsupport::endInput();
    return 0;
}
