// Texture references: set-up, release and the caching side of a bind.

#include "render/TextureHandlerRef.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/Logger.h"
#include "render/VideoSettings.h"
#include "render/textures/DXTextureHandler.h"
#include "render/textures/TextureManager.h"

uint32_t textureQuality(const VideoSettings& settings)
{
    if (settings.width < 800)
        return 0;
    return settings.quality == 1 || settings.quality == 2 ? settings.quality : 0;
}

namespace {

void copyName(char (&field)[TextureHandlerRef::NameSize], std::string_view text)
{
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(TextureHandlerRef::NameSize - 1));
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace

void TextureHandlerRef::set(std::string_view text, int32_t kindValue, int32_t u, int32_t v, uint8_t flagValue)
{
    used = true;
    copyName(name, text);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::memcpy(resolvedName, name, sizeof name);
    kind = kindValue;
    addressU = u;
    addressV = v;
    flag = flagValue;
}

DXTextureHandler** TextureHandlerRef::slot(int32_t index)
{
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

void TextureHandlerRef::release(TextureManager& manager, bool releaseData)
{
    if (!handler)
        return;
    const bool freeData = releaseData || handler->hasMovie();
    if (!manager.detach(handler, 0, *this, freeData))
        engineLog().error(" Can't release texture [%s]", name);
    for (std::size_t k = 1; k <= frames.size(); ++k) {
        // A missing frame ends the release where it is.
        if (!frames[k - 1])
            return;
        if (!manager.detach(frames[k - 1], static_cast<int32_t>(k), *this, freeData))
            engineLog().error(" Can't release texture [%s]", name);
    }
    frames.clear();
    copyName(name, resolvedName);
    currentFrame = 0;
}

gfx::BaseTexture* TextureHandlerRef::bindTexture(TextureManager& manager) const
{
    DXTextureHandler* current = used ? currentHandler() : nullptr;
    if (!current)
        return nullptr;
    if (manager.config().caching && !(current->stateFlags & texturestate::Loading)) {
        if (current->hasTexture()) {
            current->lastUse = manager.now();
        } else {
            current->stateFlags |= texturestate::Loading;
            if (current->allocate()) {
                current->stateFlags &= ~texturestate::Loading;
                current->lastUse = manager.now();
            }
        }
    }
    return current->texture.get();
}
