#pragma once
// The image targets' shared check: an image that decodes is encoded in its own
// format and decoded again; lossless formats must give the same pixels, JPEG the
// same size.

#include <cstring>
#include <functional>

#include "core/ImageBuffer.h"
#include "fuzz/FuzzSupport.h"

namespace fuzzsupport {

using ImageDecode = std::function<bool(const uint8_t* bytes, int size, ImageBuffer& image)>;

inline bool samePixels(const ImageBuffer& first, const ImageBuffer& second)
{
    ImageBuffer firstScratch;
    ImageBuffer secondScratch;
    const ImageBuffer* a = ImageBuffer::decodedView(first, firstScratch);
    const ImageBuffer* b = ImageBuffer::decodedView(second, secondScratch);
    if (!a || !b || a->width != b->width || a->height != b->height || a->bytesPerPixel != b->bytesPerPixel)
        return false;
    const std::size_t length = static_cast<std::size_t>(a->width) * static_cast<std::size_t>(a->height) *
                               static_cast<std::size_t>(a->bytesPerPixel);
    return length == 0 || std::memcmp(a->pixels(), b->pixels(), length) == 0;
}

inline void checkImage(const uint8_t* data, std::size_t size, int kind, const ImageDecode& decode)
{
    ImageBuffer image;
    if (decode(data, static_cast<int>(size), image)) {
        MemoryStream encoded;
        require(ImageBuffer::encode(kind, encoded, image, 90), "image encoded");
        ImageBuffer again;
        require(decode(encoded.data(), encoded.size(), again), "encoded image decoded");
        if (kind == ImageBuffer::KindJpeg)
            require(again.width == image.width && again.height == image.height, "JPEG size");
        else
            require(samePixels(image, again), "image pixels");
    }
    endInput();
}

} // namespace fuzzsupport
