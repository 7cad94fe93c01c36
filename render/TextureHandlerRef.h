#pragma once
// A named texture reference held by value by materials, lights, still-frame
// items and the engine's system textures. It is stored in data by name, resolved
// when allocated to a handler of the texture manager under quality and
// texture-set variants of the name (optionally a numbered sequence of frames),
// bound to a sampler with the device's filter and address states, and released
// through the manager's reference counts.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/gfx/Device.h"

class DataStream;
class DXTextureHandler;
class RenderCore;
class TextureManager;
class VertexData;
struct VideoSettings;

// The texture quality of the settings: 0 below a width of 800 or with
// "quality" 0, else "quality" 1 or 2, any other value 0.
uint32_t textureQuality(const VideoSettings& settings);

namespace texturereference {
// Kinds of a reference.
constexpr int32_t Flat = 0, Cube = 1, Procedure = 2;
// Address modes: indices into the device's clamp, wrap, mirror and border modes.
constexpr int32_t AddressNo = 0, AddressTile = 1, AddressMirror = 2, AddressBorder = 3;
// The answer of a read that finds a used reference without a name.
constexpr int EmptyName = -777;
} // namespace texturereference

class TextureHandlerRef {
public:
    static constexpr int NameSize = 128;
    // Qualities 0 "-low", 1 (no suffix) and 2 "-high".
    static constexpr uint32_t QualityCount = 3;

    TextureHandlerRef() = default;
    // A handler still held is logged and released.
    ~TextureHandlerRef();
    TextureHandlerRef(const TextureHandlerRef&) = delete;
    TextureHandlerRef& operator=(const TextureHandlerRef&) = delete;

    // In use; both names the given one cut to 127 characters and lower-cased.
    void set(std::string_view name, int32_t kind, int32_t addressU, int32_t addressV, uint8_t flag = 0);
    // Copies every field; the copy gets its own frames array over the same handlers.
    void assign(const TextureHandlerRef& other);
    // Back to a reference that names nothing; only for one that holds no handler.
    void clear();

    // The stored record (kind, address modes, flag, name length and name);
    // bytes moved or the first negative result. A broken record reads nothing.
    int writeRecord(DataStream& stream) const;
    int readRecord(DataStream& stream);
    // A stored slot: the used byte, then the record when used.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    // Finds the handler (or the frames of a sequence) at the quality of the
    // settings, texture set 0, checking existence first.
    bool allocate(TextureManager& manager, const VideoSettings& settings, uint32_t creationFlags, bool quiet);
    bool allocateWithQuality(TextureManager& manager, uint32_t quality, uint32_t textureSet, uint32_t creationFlags,
                             bool check, bool quiet);
    // Detaches the handler and every frame; `release` frees a texture whose
    // last reference goes (always for movies).
    void release(TextureManager& manager, bool release);

    // Sets the current frame's texture on sampler `sampler` with the address
    // modes and the filters of sampler kind `samplerKind`; `maximum` asks for
    // the best filters when shaders run.
    void bind(RenderCore& render, int32_t samplerKind, int32_t sampler, bool maximum) const;
    // The same, allocating first a used reference that has no handler.
    void bindAllocating(RenderCore& render, int32_t samplerKind, int32_t sampler, bool maximum);

    // The handler of the current frame: the main one for frame 0 or less, none past the frames.
    DXTextureHandler* currentHandler() const;
    // The texture a bind of this reference sets. With caching on, a handler
    // without a texture is made now (once: a failure is not retried on bind)
    // and every bind stamps its last use with the real clock.
    platform::gfx::BaseTexture* bindTexture(TextureManager& manager) const;

    // The slot of index 0 (the main handler) or k (frame k); none past the
    // frames. Counted as a change: the caller may write the slot.
    DXTextureHandler** slot(int32_t index);

    // Counts the changes of any reference's handler, frames or current frame:
    // the methods here count theirs (the texture manager attaches and detaches
    // through slot()), and code that writes those fields itself calls
    // noteChange(). While the count stands still no current handler has
    // changed, which lets a material keep its slots' handlers for comparisons.
    static uint64_t changes() { return changes_.load(std::memory_order_relaxed); }
    static void noteChange() { changes_.fetch_add(1, std::memory_order_relaxed); }

    // The name as stored and the one the handlers were found under; terminated
    // texts of at most NameSize - 1 characters, empty until set.
    const char* name() const { return names_ ? names_.get() : ""; }
    const char* resolvedName() const;
    // Each cut to NameSize - 1 characters, as given (not lower-cased).
    void setName(std::string_view text);
    void setResolvedName(std::string_view text);

    // What a bind reads (the handler, the frame, the flags and address modes)
    // comes first, in the first 32 bytes: a reference that starts a cache
    // line holds it on that line.
    DXTextureHandler* handler = nullptr;
    int32_t currentFrame = 0;
    bool used = false;
    uint8_t flag = 0;
    int32_t kind = 0;
    int32_t addressU = 0;
    int32_t addressV = 0;
    uint32_t creationFlags = 0;
    std::vector<DXTextureHandler*> frames;

private:
    // From 1, so that a count of 0 stands for "never looked".
    static inline std::atomic<uint64_t> changes_{1};

    // Both names back to back, each terminated, in one block made when either
    // is set: frames never read them, and kept inline they took 256 of a
    // reference's bytes, most of a material's fifteen references.
    std::unique_ptr<char[]> names_;

    void storeNames(std::string_view nameText, std::string_view resolvedText);

    // One name of the allocation ladder for frame `frame`; false when not found.
    bool tryName(TextureManager& manager, int32_t frame, bool animated, uint32_t quality, uint32_t textureSet,
                 uint32_t creationFlags, bool check);
};

// Binds the reference to every register of a sampler variable (at most eight).
void bindSamplerTexture(RenderCore& render, const VertexData* sampler, const TextureHandlerRef& reference,
                        int32_t samplerKind, bool maximum);
void bindSamplerTextureAllocating(RenderCore& render, const VertexData* sampler, TextureHandlerRef& reference,
                                  int32_t samplerKind, bool maximum);
