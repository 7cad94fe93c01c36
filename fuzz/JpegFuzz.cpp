// JPEG images, with and without an added alpha channel.

#include "core/ImageCodecs.h"
#include "fuzz/ImageRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    for (const bool withAlpha : {false, true}) {
        fuzzsupport::checkImage(data, size, ImageBuffer::KindJpeg,
                                [withAlpha](const uint8_t* bytes, int length, ImageBuffer& image) {
                                    // checkImage calls this decoder for the input and again for
                                    // its re-encoded copy, so both get the same alpha choice.
                                    return imagecodecs::decodeJpeg(bytes, length, image, withAlpha);
                                });
    }
    // No endInput is needed here, since checkImage releases the log on each pass.
    return 0;
}
