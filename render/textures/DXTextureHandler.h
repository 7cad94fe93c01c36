#pragma once
// The one object behind every texture name: where the image comes from, the
// device texture made from it, and how to give it back and make it again.
// Handlers are created, registered and counted by the TextureManager; this
// base also holds the creation routine the file-reading handlers share (an
// image file in memory to a device texture through a ladder of fallbacks), the
// memory report and the alpha information.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/gfx/Device.h"

class ImageBuffer;
class TextureManager;

namespace gfx = platform::gfx;

// Bits of DXTextureHandler::stateFlags.
namespace texturestate {
constexpr uint32_t HasAlpha = 0x2;
constexpr uint32_t InfoRead = 0x4;
constexpr uint32_t Bit3 = 0x8;  // copy of creation flag bit 21
constexpr uint32_t Loading = 0x10;  // an on-demand creation on bind is under way or has failed
} // namespace texturestate

// Bits of the creation flags the texture references merge into a handler.
namespace texturecreate {
constexpr uint32_t Uncompressed = 0x100;
constexpr uint32_t NoMipFilter = 0x200;
constexpr uint32_t AnimatedSequence = 0x10000;
constexpr uint32_t ImagePair = 0x20000;      // attach by name asks for kind 2
constexpr uint32_t Manual = 0x40000;         // never created by attach or allocate-all, never idle-released
constexpr uint32_t AlwaysAllocate = 0x100000;  // created by every allocate-all pass
constexpr uint32_t Bit21 = 0x200000;
} // namespace texturecreate

// Load flags a handler passes to createTexture.
namespace textureload {
constexpr uint32_t Uncompressed = 0x2;
constexpr uint32_t Compress = 0x4;
constexpr uint32_t Alpha = 0x8;
constexpr uint32_t MipLinear = 0x10;
constexpr uint32_t MipNone = 0x20;
constexpr uint32_t ImageLinear = 0x40;
} // namespace textureload

// Handler kinds.
namespace texturekind {
constexpr int32_t Flat = 0;
constexpr int32_t Cube = 1;
constexpr int32_t Unknown = 4;
} // namespace texturekind

class DXTextureHandler {
public:
    // Names are kept to this many characters.
    static constexpr std::size_t MaxName = 127;

    DXTextureHandler(TextureManager& manager, std::string_view name);
    // Releases the texture only: data goes with releaseAll first.
    virtual ~DXTextureHandler();
    DXTextureHandler(const DXTextureHandler&) = delete;
    DXTextureHandler& operator=(const DXTextureHandler&) = delete;

    virtual void readInfo() {}
    virtual bool stateBit3() const { return (stateFlags & texturestate::Bit3) != 0; }
    // The mask image's pixel at (u, v); -1 without one or outside it.
    virtual int32_t getPixel(float u, float v, bool normalised);
    virtual bool getPixel3x3(int32_t out[3][3], float u, float v, float du, float dv, bool normalised);
    // 0 file, 1 packed, 2 compressed pair, 4 procedural.
    virtual int32_t sourceKind() const = 0;
    // Makes the device texture now; true when it exists afterwards.
    virtual bool allocate() = 0;
    virtual bool createMovieTexture() { return false; }
    // Starts the movie of the handler's name on its texture; false when it cannot play.
    virtual bool playMovie() { return false; }
    virtual void releaseAll();
    virtual void releaseData() {}
    virtual void releaseTexture();
    virtual bool needsRecreate() const { return false; }
    virtual bool checkMovie() { return false; }
    virtual bool isMoviePlaying() const { return false; }
    virtual bool hasMovie() const { return false; }
    virtual const ImageBuffer* getImage() { return nullptr; }
    virtual gfx::Format getFormat() const { return gfx::Format::UNKNOWN; }

    // Makes the texture from a whole image file in memory (see the load flags).
    bool createTexture(std::span<const uint8_t> data, uint32_t loadFlags);
    // The memory estimate and level-0 size of the texture, and its log line.
    void reportMemory();
    // Reads whether the file's image has alpha (DXT2 to DXT5) without making a texture.
    void readAlphaInfo(std::span<const uint8_t> data);

    const char* name() const { return name_.c_str(); }
    std::string_view nameView() const { return name_; }
    TextureManager& manager() const { return manager_; }
    bool hasTexture() const { return texture != nullptr; }

    int32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t refCount = 0;
    std::unique_ptr<gfx::BaseTexture> texture;
    int32_t kind = texturekind::Unknown;
    double releaseTime = 0.0;
    uint32_t creationFlags = 0;
    double lastUse = -1.0;
    uint32_t stateFlags = 0;
    uint32_t usage = 0;

protected:
    // State flag 8 from creation flag bit 21.
    void copyBit21();
    bool resourceLog() const;

private:
    TextureManager& manager_;
    std::string name_;
};

// The log names of pools and formats.
const char* d3dPoolName(gfx::Pool pool);
const char* d3dFormatName(gfx::Format format);
