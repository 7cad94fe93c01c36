/*
 * Records what the material pass code asks of an element. A setup call clears the pending record,
 * notes its arguments there and has the material apply its constants; each geometry call then
 * copies that record, adds the render core's state at that moment, prepares and issues the draw,
 * and appends the result to draws. A setup must therefore come before the geometry it describes.
 * The light queries answer from public fields that a test fills beforehand.
 */
#pragma once
// A stand-in for a model element in the material pass tests: lights given by
// their flag words, a world matrix, and a quad drawn for each geometry call,
// with the switches, modes and shaders in force recorded per drawing.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "render/Material.h"
#include "render/MaterialPasses.h"
#include "render/RenderCore.h"

namespace materialtest {

struct DrawRecord {
    MultyShaderDynamic20::Setup dynamic;
    MultyShaderWaterBase::Setup water;
    MultyShaderWaterBase::Setup waterNormal;
    std::string vertexShader;
    std::string pixelShader;
    int32_t blend = 0;
    int32_t alpha = 0;
    int32_t depth = 0;
    int32_t cull = 0;
    int32_t fog = 0;
    // Stays -2 in the record of a fixed pass, because that setup resets the pending record and
    // sets no light.
    int32_t light = -2;
    int32_t subPass = 0;
    int32_t passCounter = 0;
    bool fixed = false;
    bool lightingOff = false;
    // The device's texture of each sampler stage as the drawing reads it.
    std::array<gfx::BaseTexture*, 8> samplers{};
};

class QuadElement : public MaterialPassTarget {
public:
    explicit QuadElement(RenderCore& render) : render_(render) {}

    void setupElementShaderPass(Material& material, Shader* vertexShader, Shader* pixelShader, int32_t light,
                                int32_t subPass, int32_t passCounter) override
    {
        // Starting from a fresh record keeps the fixed and lightingOff values of an earlier pass
        // out of this one.
        pending_ = {};
        pending_.light = light;
        pending_.subPass = subPass;
        pending_.passCounter = passCounter;
        material.applyConstants(render_, vertexShader, pixelShader, false);
    }
    void setupElementFixedPass(Material& material, bool lightingOff) override
    {
        pending_ = {};
        pending_.fixed = true;
        pending_.lightingOff = lightingOff;
        material.applyConstants(render_, nullptr, nullptr, true);
    }
    void drawElementGeometry(Material&) override
    {
        ShaderCore& core = render_.shaders();
        // The copy leaves the pending record as it is, so several geometry calls after one setup
        // each repeat its light and pass numbers.
        DrawRecord record = pending_;
        record.dynamic = core.dynamic().setup;
        record.water = core.water().setup;
        record.waterNormal = core.waterNormal().setup;
        record.vertexShader = core.currentVertexShader() ? core.currentVertexShader()->name() : "";
        record.pixelShader = core.currentPixelShader() ? core.currentPixelShader()->name() : "";
        const RenderPassState& state = core.passState();
        record.blend = state.blendMode();
        record.alpha = state.alphaMode();
        record.depth = state.depthFunction();
        record.cull = state.cullMode();
        record.fog = state.fogMode();

        // The textures are read between this call and the draw, so the record shows the stages as
        // the draw call finds them. Without a device the drawing is still recorded, with all
        // samplers null.
        render_.prepareDraw(core.passState(), true);
        if (gfx::Device* device = render_.video().device().device()) {
            for (std::size_t stage = 0; stage < record.samplers.size(); ++stage)
                record.samplers[stage] = device->texture(static_cast<uint32_t>(stage));
            device->drawPrimitiveUP(gfx::PrimitiveType::TRIANGLESTRIP, 2, quad.data(), sizeof(Vertex));
        }
        draws.push_back(record);
    }
    bool getElementWorldMatrix(gfx::Matrix& out) override
    {
        // The matrix is written even when worldKnown is false; only the return value tells the
        // caller that it is not to be used.
        out = world;
        return worldKnown;
    }
    int32_t lightCount() const override { return static_cast<int32_t>(lights.size()); }
    // There is no range check: light must lie between 0 and lightCount() - 1.
    uint32_t lightFlags(int32_t light) const override { return lights[static_cast<std::size_t>(light)]; }
    bool usesLightPass(int32_t light, Material&) override { return !fillOnly[static_cast<std::size_t>(light)]; }
    bool lightMasksMaterial(int32_t, const Material&) const override { return masks; }
    int32_t lightPassLimit() const override { return passLimit; }

    // A light of the model's list, lighting exterior materials.
    void addLight(uint32_t flags, bool fill = false)
    {
        // Both lists are indexed by the same light number, so they must grow together. A light
        // pushed onto lights alone would make usesLightPass read past the end of fillOnly.
        lights.push_back(flags);
        fillOnly.push_back(fill);
    }

    // Screen-space position, colour and texture coordinates.
    struct Vertex {
        float x, y, z, rhw;
        uint32_t color;
        float u, v;
    };
    // Strip order: vertices 0, 1, 2 and then 1, 2, 3 make the two triangles of a 16 by 16 square.
    std::array<Vertex, 4> quad{{
        {0.0f, 0.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
        {16.0f, 0.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
        {0.0f, 16.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
        {16.0f, 16.0f, 0.5f, 1.0f, 0xFFFFFFFFu, 1.0f, 1.0f},
    }};

    std::vector<uint32_t> lights;
    std::vector<bool> fillOnly;
    bool masks = false;
    int32_t passLimit = 100;
    gfx::Matrix world = gfx::Matrix::identity();
    bool worldKnown = true;
    std::vector<DrawRecord> draws;

private:
    RenderCore& render_;
    DrawRecord pending_;
};

// Light flag words: lights materials outdoors, point or directional.
constexpr uint32_t PointLight = lightobject::Active | lightobject::Exterior | lightobject::Point;
// Differs from PointLight only in the absent Point bit.
constexpr uint32_t DirectionalLight = lightobject::Active | lightobject::Exterior;

} // namespace materialtest
