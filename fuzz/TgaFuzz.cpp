// TGA images, plain and run-length.

#include "fuzz/ImageRoundTrip.h"

// Runs the shared image check on the input, with loadTga as the reader and KindTga as the kind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzzsupport::checkImage(data, size, ImageBuffer::KindTga, [](const uint8_t* bytes, int length, ImageBuffer& image) {
        return ImageBuffer::loadTga(bytes, length, image);
    });
    return 0;
}
