// Texture references: the stored record, the allocation ladder of quality and
// texture-set variants, release, and binding with address and filter states.

#include "render/TextureHandlerRef.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "render/RenderCore.h"
#include "render/RenderPassState.h"
#include "render/RenderStateCache.h"
#include "render/VertexData.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "render/textures/DXTextureHandler.h"
#include "render/textures/TextureManager.h"

// Keeps a texture reference's names and states, turns the names into handlers and puts the result
// on samplers. A reference is filled by set, assign or a stream read, allocated through the
// manager by trying one name variant after another, bound for drawing, and released in the end.
// The handler and the frames array form one numbering, index 0 for the handler and k for frames[k
// - 1], which slot, release and currentHandler share. The names live together in one block that
// only storeNames builds. Code that changes the handler, frames or current frame must count it
// through noteChange.
uint32_t textureQuality(const VideoSettings& settings)
{
    if (settings.width < 800)
        return 0;
    return settings.quality == 1 || settings.quality == 2 ? settings.quality : 0;
}

namespace {

constexpr std::size_t MaxName = TextureHandlerRef::NameSize - 1;

// The part of a text a name keeps: up to its first terminator, at most the longest name.
std::string_view nameOf(std::string_view text)
{
    // With no terminator find gives npos, so the minimum is MaxName, and substr stops at the end
    // of a shorter text. A text of 200 characters keeps 127, while "ab\0cd" keeps "ab".
    return text.substr(0, std::min(text.find('\0'), MaxName));
}

const char* qualitySuffix(uint32_t quality)
{
    static const char* const suffixes[TextureHandlerRef::QualityCount] = {"-low", "", "-high"};
    // Unchecked index: allocateWithQuality turns away values of QualityCount and above before any
    // name is built.
    return suffixes[quality];
}

int broken()
{
    engineLog().error("Texture handler format broken");
    return -1;
}

} // namespace

TextureHandlerRef::~TextureHandlerRef()
{
    if (handler) {
        engineLog().error("Unreleased texture handler to [%s]. re-Call release from destructor", resolvedName());
        // The manager comes from the handler itself, as a destructor is given none. Passing false
        // still frees the data of a movie, since release adds that case.
        release(handler->manager(), false);
    }
}

void TextureHandlerRef::set(std::string_view text, int32_t kindValue, int32_t u, int32_t v, uint8_t flagValue)
{
    used = true;
    char lowered[NameSize];
    const std::string_view kept = nameOf(text);
    // The cast to unsigned char is needed because tolower is undefined for negative char values
    // other than EOF. The buffer gets no terminator, so the view below carries the length.
    std::transform(kept.begin(), kept.end(), lowered,
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    const std::string_view loweredName(lowered, kept.size());
    storeNames(loweredName, loweredName);
    kind = kindValue;
    addressU = u;
    addressV = v;
    flag = flagValue;
}

// The handler and frame pointers are copied as they are, with no call to the manager here, so this
// copy by itself attaches nothing.
void TextureHandlerRef::assign(const TextureHandlerRef& other)
{
    used = other.used;
    kind = other.kind;
    addressU = other.addressU;
    addressV = other.addressV;
    flag = other.flag;
    storeNames(other.name(), other.resolvedName());
    creationFlags = other.creationFlags;
    handler = other.handler;
    frames = other.frames;
    currentFrame = other.currentFrame;
    noteChange();
}

void TextureHandlerRef::clear()
{
    used = false;
    kind = 0;
    addressU = 0;
    addressV = 0;
    flag = 0;
    names_.reset();
    creationFlags = 0;
    currentFrame = 0;
    noteChange();
}

int TextureHandlerRef::writeRecord(DataStream& stream) const
{
    const char* text = name();
    // The stored length counts the terminator: "abc" is written as length 4 followed by four
    // bytes, and an empty name as length 1.
    const std::size_t length = std::strlen(text) + 1;
    int total = streamio::writeAll(stream, kind, addressU, addressV, flag, static_cast<uint32_t>(length));
    if (total < 0)
        return total;
    const int written = stream.write(text, static_cast<int>(length));
    // A short write of the name counts as a failure, although the fields before it are already in
    // the stream.
    return written == static_cast<int>(length) ? total + written : -1;
}

// Everything is read into locals and checked before the first member is assigned, so a failed read
// leaves the reference as it was. The stream has still moved on past the bytes taken.
int TextureHandlerRef::readRecord(DataStream& stream)
{
    int32_t storedKind = 0;
    int32_t u = 0;
    int32_t v = 0;
    uint8_t storedFlag = 0;
    uint32_t length = 0;
    int total = streamio::readAll(stream, storedKind, u, v, storedFlag, length);
    if (total < 0)
        return total;
    if (storedKind < texturereference::Flat || storedKind > texturereference::Procedure)
        return broken();
    // The name must fit its field with its terminator.
    if (length == 0 || length > static_cast<uint32_t>(NameSize))
        return broken();
    char text[NameSize] = {};
    const int got = stream.read(text, static_cast<int>(length));
    if (got != static_cast<int>(length))
        return -1;
    // The last stored byte must be the terminator. One that comes earlier passes this test, and
    // setName then cuts the name there.
    if (text[length - 1] != '\0')
        return broken();
    kind = storedKind;
    addressU = u;
    addressV = v;
    flag = storedFlag;
    setName(text);
    return total + got;
}

int TextureHandlerRef::write(DataStream& stream) const
{
    // An unused slot is this single byte, and read relies on the same form to know whether a
    // record follows.
    const int head = streamio::write(stream, static_cast<uint8_t>(used ? 1 : 0));
    if (head < 0 || !used)
        return head;
    const int record = writeRecord(stream);
    return record < 0 ? record : head + record;
}

int TextureHandlerRef::read(DataStream& stream)
{
    uint8_t usedByte = 0;
    const int head = streamio::read(stream, usedByte);
    if (head < 0)
        return head;
    int total = head;
    if (usedByte != 0) {
        const int record = readRecord(stream);
        if (record < 0)
            return record;
        total += record;
        // By now readRecord has replaced the kind, address modes, flag and name, but the used mark
        // and the resolved name still hold their former values.
        if (*name() == '\0') {
            engineLog().error(" Found empty texture handler!!!");
            return texturereference::EmptyName;
        }
    }
    used = usedByte != 0;
    // The resolved name restarts from the stored one, because tryName builds its variants from the
    // resolved name.
    setResolvedName(name());
    return total;
}

bool TextureHandlerRef::allocate(TextureManager& manager, const VideoSettings& settings, uint32_t flags, bool quiet)
{
    return allocateWithQuality(manager, textureQuality(settings), 0, flags, true, quiet);
}

// Joins the resolved name, the four-digit frame, the texture set and the quality suffix, in that
// order. For "fire" with frame 3, set 2 and quality 2 this gives "fire0003-m02-high"; a plain
// texture at set 0 and quality 1 is just "fire".
bool TextureHandlerRef::tryName(TextureManager& manager, int32_t frame, bool animated, uint32_t quality,
                                uint32_t textureSet, uint32_t flags, bool check)
{
    char number[16] = {};
    std::string text = resolvedName();
    if (animated) {
        std::snprintf(number, sizeof number, "%04i", frame);
        text += number;
    }
    if (textureSet != 0) {
        std::snprintf(number, sizeof number, "-m%02i", static_cast<int>(textureSet));
        text += number;
    }
    text += qualitySuffix(quality);
    // No texture can carry a longer name; a cut one would find another texture.
    if (text.size() > MaxName)
        return false;
    // With check set, a name the lookup does not find ends here, before any attach is tried.
    if (check && !manager.lookup(text, TextureManager::KindAny, true))
        return false;
    return manager.attachByName(*this, flags, frame, text);
}

// Tries the wanted quality, then quality 1, first in the given texture set and then in set 0. For
// quality 2 and set 3 the suffixes are "-m03-high", "-m03", "-high" and none. An unused reference
// counts as success, since it has nothing to allocate.
bool TextureHandlerRef::allocateWithQuality(TextureManager& manager, uint32_t quality, uint32_t textureSet,
                                            uint32_t flags, bool check, bool quiet)
{
    if (!used)
        return true;
    if (handler)
        engineLog().error(" Try to allocate texture [%s] twice", resolvedName());
    if (quality >= QualityCount)
        return engineLog().error("Invalid texture quality value");
    const bool animated = (flags & texturecreate::AnimatedSequence) != 0;
    // The sequence flag only steers this loop and is removed before the flags reach the manager.
    const uint32_t managerFlags = flags & ~texturecreate::AnimatedSequence;
    // Each frame goes through the whole ladder by itself, so one sequence can mix qualities. The
    // first frame not found ends it: with 0000 to 0002 present, the loop stops at frame 3.
    for (int32_t frame = 0;; ++frame) {
        bool found = tryName(manager, frame, animated, quality, textureSet, managerFlags, check);
        // Skipped at quality 1, where it would only repeat the name just tried.
        if (!found && quality != 1)
            found = tryName(manager, frame, animated, 1, textureSet, managerFlags, check);
        if (!found && textureSet != 0) {
            found = tryName(manager, frame, animated, quality, 0, managerFlags, check);
            if (!found && quality != 1)
                found = tryName(manager, frame, animated, 1, 0, managerFlags, check);
        }
        if (!found)
            break;
        if (!animated)
            return true;
    }
    // A sequence always leaves the loop through a miss, so the main handler, not the last result,
    // tells whether it succeeded.
    if (handler)
        return true;
    if (!quiet)
        engineLog().error(" Cannot allocate %s texture [%s]: Not found", animated ? "animated" : "", name());
    return false;
}

// Without a main handler nothing happens, and the names and frames stay as they are. A failed
// detach is logged and the rest is still released.
void TextureHandlerRef::release(TextureManager& manager, bool releaseData)
{
    if (!handler)
        return;
    // Decided before the first detach, while the handler can still be asked, and then used for the
    // frames too.
    const bool freeData = releaseData || handler->hasMovie();
    if (!manager.detach(handler, 0, *this, freeData))
        engineLog().error(" Can't release texture [%s]", name());
    // Counts from 1 because index 0 was the main handler, so k is the same index slot takes.
    for (std::size_t k = 1; k <= frames.size(); ++k) {
        // A gap in the frames holds nothing to detach.
        if (frames[k - 1] && !manager.detach(frames[k - 1], static_cast<int32_t>(k), *this, freeData))
            engineLog().error(" Can't release texture [%s]", name());
    }
    frames.clear();
    frames.shrink_to_fit();
    // The resolved name becomes the stored one, so a later writeRecord writes that name.
    setName(resolvedName());
    currentFrame = 0;
    noteChange();
}

const char* TextureHandlerRef::resolvedName() const
{
    if (!names_)
        return "";
    const char* first = names_.get();
    // The second name starts right after the first one's terminator.
    return first + std::strlen(first) + 1;
}

void TextureHandlerRef::setName(std::string_view text)
{
    storeNames(text, resolvedName());
}

void TextureHandlerRef::setResolvedName(std::string_view text)
{
    storeNames(name(), text);
}

// Any real change replaces the block, so pointers taken earlier from name() or resolvedName() end
// here. Equal names return early and keep them valid.
void TextureHandlerRef::storeNames(std::string_view nameText, std::string_view resolvedText)
{
    nameText = nameOf(nameText);
    resolvedText = nameOf(resolvedText);
    if (nameText == name() && resolvedText == resolvedName())
        return;
    if (nameText.empty() && resolvedText.empty()) {
        names_.reset();
        return;
    }
    // Built before the old block goes: either text may point into it.
    auto block = std::make_unique<char[]>(nameText.size() + resolvedText.size() + 2);
    // make_unique fills the array with zeros, so the two extra bytes are already the terminators.
    // Names of 4 and 6 characters take 12 bytes, with the second starting at offset 5.
    std::memcpy(block.get(), nameText.data(), nameText.size());
    std::memcpy(block.get() + nameText.size() + 1, resolvedText.data(), resolvedText.size());
    names_ = std::move(block);
}

// The change is counted even when the index is past the frames and null comes back. A returned
// frame slot stays valid only until the frames array is resized.
DXTextureHandler** TextureHandlerRef::slot(int32_t index)
{
    noteChange();
    if (index <= 0)
        return &handler;
    return static_cast<std::size_t>(index) <= frames.size() ? &frames[static_cast<std::size_t>(index - 1)] : nullptr;
}

DXTextureHandler* TextureHandlerRef::currentHandler() const
{
    if (currentFrame <= 0)
        return handler;
    return static_cast<std::size_t>(currentFrame) <= frames.size() ? frames[static_cast<std::size_t>(currentFrame - 1)]
                                                                    : nullptr;
}

gfx::BaseTexture* TextureHandlerRef::bindTexture(TextureManager& manager) const
{
    DXTextureHandler* current = used ? currentHandler() : nullptr;
    if (!current)
        return nullptr;
    // While the Loading flag is set this block is skipped, so neither a new attempt nor a time
    // stamp happens.
    if (manager.config().caching && !(current->stateFlags & texturestate::Loading)) {
        if (current->hasTexture()) {
            current->lastUse = manager.now();
        } else {
            // Set before the attempt and removed only on success; a failed allocate leaves it set,
            // which is what stops later binds from trying again.
            current->stateFlags |= texturestate::Loading;
            if (current->allocate()) {
                current->stateFlags &= ~texturestate::Loading;
                current->lastUse = manager.now();
            }
        }
    }
    return current->texture.get();
}

// An unused reference, a missing current handler or a sampler out of range returns before anything
// is set, leaving the sampler with its previous texture and states.
void TextureHandlerRef::bind(RenderCore& render, int32_t samplerKind, int32_t sampler, bool maximum) const
{
    if (!used || !currentHandler() || sampler < 0 || sampler >= RenderStateCache::SamplerCount)
        return;
    gfx::BaseTexture* texture = bindTexture(render.textures());
    // The texture may be null here, when the handler has none; it is passed on all the same.
    render.shaders().passState().setTexture(sampler, texture);

    VideoDevice& device = render.video().device();
    RenderStateCache& cache = render.stateCache();
    // Cube references ignore the stored address modes and wrap on all three axes. Other kinds set
    // U and V only, so W stays as the cache holds it.
    if (kind == texturereference::Cube) {
        const auto wrap = static_cast<uint32_t>(gfx::TextureAddress::WRAP);
        cache.setSamplerState(sampler, RenderStateCache::AddressU, wrap);
        cache.setSamplerState(sampler, RenderStateCache::AddressV, wrap);
        cache.setSamplerState(sampler, RenderStateCache::AddressW, wrap);
    } else {
        const TextureAddressModes& modes = device.addressModes;
        // A stored mode outside the four clamps.
        const auto mode = [&modes](int32_t address) {
            switch (address) {
            case texturereference::AddressTile: return modes.wrap;
            case texturereference::AddressMirror: return modes.mirror;
            case texturereference::AddressBorder: return modes.border;
            default: return modes.clamp;
            }
        };
        cache.setSamplerState(sampler, RenderStateCache::AddressU, mode(addressU));
        cache.setSamplerState(sampler, RenderStateCache::AddressV, mode(addressV));
    }

    // Out-of-range kinds take the nearest valid entry, as k indexes the device's filter tables: -1
    // becomes 0.
    const std::size_t k = static_cast<std::size_t>(std::clamp(samplerKind, 0, SamplerKindCount - 1));
    const bool best = maximum && render.video().settingsInForce().details != 0;
    const TextureFilterEntry& filters = best ? device.maxFilters[k] : device.filters[k];
    cache.setSamplerState(sampler, RenderStateCache::MipFilter, filters.mip);
    cache.setSamplerState(sampler, RenderStateCache::MinFilter, filters.min);
    cache.setSamplerState(sampler, RenderStateCache::MagFilter, filters.mag);
    cache.setSamplerState(sampler, RenderStateCache::MaxAnisotropy, best ? device.maxAnisotropy : device.anisotropy);
    cache.setSamplerState(sampler, RenderStateCache::BorderColor, 0);
}

void TextureHandlerRef::bindAllocating(RenderCore& render, int32_t samplerKind, int32_t sampler, bool maximum)
{
    // Flags of 0 mean a single texture, never a sequence. After a failure the handler is still
    // null, so the next call searches and logs again.
    if (used && !handler)
        allocate(render.textures(), render.video().settingsInForce(), 0, false);
    bind(render, samplerKind, sampler, maximum);
}

namespace {

template <typename Bind>
void forEachRegister(const VertexData* sampler, Bind bindOne)
{
    if (!sampler)
        return;
    for (int32_t reg : sampler->registers()) {
        // A negative register ends the list: 0, 3, -1, 5 binds only 0 and 3.
        if (reg < 0)
            return;
        bindOne(reg);
    }
}

} // namespace

void bindSamplerTexture(RenderCore& render, const VertexData* sampler, const TextureHandlerRef& reference,
                        int32_t samplerKind, bool maximum)
{
    forEachRegister(sampler, [&](int32_t reg) { reference.bind(render, samplerKind, reg, maximum); });
}

void bindSamplerTextureAllocating(RenderCore& render, const VertexData* sampler, TextureHandlerRef& reference,
                                  int32_t samplerKind, bool maximum)
{
    // The first register does the allocation; once it succeeds, the others find the handler and
    // only bind.
    forEachRegister(sampler, [&](int32_t reg) { reference.bindAllocating(render, samplerKind, reg, maximum); });
}
