#pragma once
// The glue between ImageBuffer and the image libraries: PNG rows through libpng,
// JPEG through libjpeg, and the TGA run-length packets.

#include <cstdint>
#include <vector>

class DataStream;
class ImageBuffer;

// Colour types as libpng reports them.
enum PngColorType : int { PngGray = 0, PngRgb = 2, PngPalette = 3, PngGrayAlpha = 4, PngRgba = 6 };

// A decoded PNG: 8-bit rows as libpng delivers them after the engine's transformations.
struct PngImage {
    int width = 0;
    int height = 0;
    int colorType = 0;
    int bitDepth = 0;
    std::vector<uint8_t*> rows;
    std::vector<uint8_t> pixels;

    void clear();
    int channels() const;
};

namespace imagecodecs {

// Reads a whole PNG from the stream's position; 16-bit channels are cut to 8 bits,
// palettes and low-bit grey expanded. Failures are logged.
bool readPng(DataStream& stream, PngImage& image);
// Writes width x height 8-bit rows of the given colour type as a PNG.
bool writePng(DataStream& stream, const PngImage& image);

// Decodes a PNG into the image: RGB and grey as 3 bytes per pixel, RGBA as 4.
bool decodePng(DataStream& stream, ImageBuffer& image);

// Decodes JPEG data into the image (blue, green, red and, with alpha, 255).
bool decodeJpeg(const uint8_t* bytes, int size, ImageBuffer& image, bool withAlpha);
// Encodes an image with plain pixels; `out` holds exactly the JPEG bytes.
bool compressJpeg(const ImageBuffer& image, int quality, std::vector<uint8_t>& out);

// False (logged) unless width x height pixels of that size are a sane image.
bool checkImageSize(int width, int height, int bytesPerPixel);

enum class TgaLoad { NotTga, Refused, Loaded };
// Loads TGA data; NotTga (not logged) when the header is not a plain or
// run-length true-colour TGA without image ID or colour map.
TgaLoad loadTgaData(const uint8_t* bytes, int size, ImageBuffer& image);

// Decodes run-length packets from `input` into `pixelCount` pixels of `bytesPerPixel`
// bytes; with a null `output` the packets are only checked. Returns the input bytes
// used, or -1 (logged) when a packet runs past the input or the image.
int decodeRunLength(const uint8_t* input, int inputSize, uint8_t* output, int pixelCount, int bytesPerPixel);

} // namespace imagecodecs
