// A particle layer's material and drawing: the material is set up from the
// layer's record at every push, its textures allocated at push and on demand,
// and the layer's visible points go to the quad batch with the record's
// billboard mode.

#include <algorithm>
#include <string_view>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "render/RenderCore.h"
#include "scene/Particle.h"

namespace {

// The texture name that stands for the particle's source texture.
constexpr char SourceTextureName[] = "$source$";

} // namespace

ParticleLayer::~ParticleLayer()
{
    releaseMaterial();
}

bool ParticleLayer::prepare()
{
    liveCount = 0;
    const ParticleLayerData* data = record();
    if (!data)
        return false;
    setupMaterial(*data);
    return true;
}

void ParticleLayer::setupMaterial(const ParticleLayerData& data)
{
    RenderCore& render = GameCore::instance().render();
    material.release(render, false);
    material.setup(render, data.material);
    // The whole name: "$source$x" names a texture of its own.
    if (std::string_view(material.stored[0].name()) == SourceTextureName)
        flags |= particlelayerflags::SourceTexture;
    material.alphaTestMode = static_cast<int32_t>(data.renderSetting1);
    material.depthFunction = static_cast<int32_t>(data.renderSetting2);
    material.blendMode = static_cast<int32_t>(data.renderSetting3);
    // Half strength: the batch's stages double the texture factor.
    material.colors[Material::Ambient] = {0.5f, 0.5f, 0.5f, 1.0f};
}

bool ParticleLayer::allocateMaterial()
{
    if (material.allocated)
        return true;
    if (flags & particlelayerflags::SourceTexture) {
        if (!owner->sourceTexture)
            return true;
        TextureHandlerRef& first = material.stored[0];
        first.set(owner->sourceTexture->name(), first.kind, first.addressU, first.addressV, first.flag);
    }
    material.flags &= ~materialflag::LoadAtOnce;
    return material.allocate(GameCore::instance().render());
}

void ParticleLayer::releaseMaterial()
{
    const bool holding = material.allocated || std::any_of(material.slots.begin(), material.slots.end(),
                                                           [](const TextureHandlerRef& slot) { return slot.handler; });
    if (holding)
        material.release(GameCore::instance().render(), false);
}

bool ParticleLayer::render()
{
    const ParticleLayerData* data = record();
    if (points.empty() || !data)
        return false;
    GameCore::instance().render().quadBatch().addParticles(points, data->billboardMode, &material,
                                                           (flags & particlelayerflags::StillFrameLayer) != 0);
    return true;
}

bool Particle::renderLayer(int32_t index)
{
    if ((flags & particleflags::Live) != particleflags::Live || !data() || index < 0 || index >= layerCount())
        return false;
    ParticleLayer& layer = *layers[static_cast<std::size_t>(index)];
    if (!(layer.flags & particlelayerflags::Enabled) || !layer.allocateMaterial() || !layer.material.allocated)
        return false;
    return layer.render();
}

bool Particle::renderLayers()
{
    if ((flags & particleflags::Live) != particleflags::Live || !data())
        return false;
    for (int32_t index = 0; index < layerCount(); ++index)
        renderLayer(index);
    return true;
}
