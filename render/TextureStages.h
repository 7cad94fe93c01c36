#pragma once
// One fixed-function texture stage as the draw paths set it: operations,
// arguments, coordinate set and result; what a stage leaves unset stays as
// the cache holds it.

#include <cstdint>
#include <optional>

#include "render/RenderStateCache.h"

struct TextureStage {
    gfx::TextureOp colorOp;
    std::optional<uint32_t> colorArg1, colorArg2;
    gfx::TextureOp alphaOp;
    std::optional<uint32_t> alphaArg1, alphaArg2;
    uint32_t texCoordIndex = 0;
    uint32_t result = gfx::ta::CURRENT;
    std::optional<uint32_t> transformFlags;
};

// Colour and alpha off, coordinate set 0, result CURRENT.
inline const TextureStage DisabledStage{gfx::TextureOp::DISABLE, {}, {}, gfx::TextureOp::DISABLE, {}, {}, 0,
                                        gfx::ta::CURRENT, {}};

inline void setTextureStage(RenderStateCache& cache, int stage, const TextureStage& s)
{
    const auto put = [&cache, stage](int state, std::optional<uint32_t> value) {
        if (value)
            cache.setStageState(stage, state, *value);
    };
    cache.setStageState(stage, RenderStateCache::ColorOp, static_cast<uint32_t>(s.colorOp));
    put(RenderStateCache::ColorArg1, s.colorArg1);
    put(RenderStateCache::ColorArg2, s.colorArg2);
    cache.setStageState(stage, RenderStateCache::AlphaOp, static_cast<uint32_t>(s.alphaOp));
    put(RenderStateCache::AlphaArg1, s.alphaArg1);
    put(RenderStateCache::AlphaArg2, s.alphaArg2);
    cache.setStageState(stage, RenderStateCache::TexCoordIndex, s.texCoordIndex);
    cache.setStageState(stage, RenderStateCache::ResultArg, s.result);
    put(RenderStateCache::TextureTransformFlags, s.transformFlags);
}
