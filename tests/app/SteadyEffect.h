#pragma once
// The particle effect the scene script tests pack: one layer whose points come
// at fifty a second, each living two seconds.

#include "tools/packwriter/ParticleWriter.h"

namespace apptest {

inline packwriter::Bytes steadyEffectFile()
{
    packwriter::ParticleEffectSpec effect;
    packwriter::ParticleLayerSpec& layer = effect.layers.emplace_back();
    layer.cumulativeA = layer.cumulativeB = packwriter::particleRamp(0.0, 50.0);
    layer.lifeMin = layer.lifeMax = packwriter::particleConstant(2.0);
    return packwriter::particleEffectFile(effect);
}

} // namespace apptest
