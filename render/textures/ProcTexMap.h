#pragma once
// Procedural textures: lookup maps computed on the processor each time their
// texture is made (light attenuation, light mask, specular power, ghost
// falloff, a grey white map and a normaliser cube map), registered under fixed
// names. Also the creation routine with fallbacks that they, movie textures,
// uncompressed images and render targets share.

#include <cstdint>
#include <memory>
#include <string>

#include "render/textures/DXTextureHandler.h"

// A texture whose creation fails is tried again with its sides halved; sides
// below this are not halved any further.
constexpr int32_t MinReducedTextureSide = 8;

// A texture of the requested size through the requirement check, then a
// ladder on failure: managed pool, halving, system memory. The in/out
// arguments take the values that made it. None without a device or after
// every attempt failed.
std::unique_ptr<gfx::Texture> createCheckedTexture(TextureManager& manager, const char* name, int32_t& width,
                                                   int32_t& height, uint32_t& levels, uint32_t usage,
                                                   gfx::Format& format, gfx::Pool& pool);

// The smallest power of two not below the request, halved without shaders, at least 1.
int32_t procTextureSize(const TextureManager& manager, int32_t requested);

class ProcTexMap : public DXTextureHandler {
public:
    ProcTexMap(TextureManager& manager, const char* name, gfx::Format format);

    bool stateBit3() const override { return true; }
    int32_t sourceKind() const override { return 4; }
    gfx::Format getFormat() const override { return format; }
    void describe(std::string& out) const;
    // One texel's red, green, blue and alpha at its centre coordinate.
    virtual void fill(float out[4], const float coordinate[3], const float texelSize[3]) const = 0;

    uint32_t mipLevels = 0;
    gfx::Format format;
    gfx::Pool pool;

protected:
    // The construction pool of the adapter in force.
    gfx::Pool startPool() const;
};

class Proc2DTexMap : public ProcTexMap {
public:
    Proc2DTexMap(TextureManager& manager, const char* name, gfx::Format format, int32_t width, int32_t height);
    bool allocate() override;

    int32_t requestedWidth;
    int32_t requestedHeight;
};

class ProcCubeTexMap : public ProcTexMap {
public:
    ProcCubeTexMap(TextureManager& manager, const char* name, int32_t edge);
    bool allocate() override;

    int32_t requestedEdge;
};

class ProcWhiteMap : public Proc2DTexMap {
public:
    explicit ProcWhiteMap(TextureManager& manager);
    void fill(float out[4], const float coordinate[3], const float texelSize[3]) const override;
};

class ProcGhostMap : public Proc2DTexMap {
public:
    explicit ProcGhostMap(TextureManager& manager);
    void fill(float out[4], const float coordinate[3], const float texelSize[3]) const override;
};

class ProcSpecularNHxKMap : public Proc2DTexMap {
public:
    explicit ProcSpecularNHxKMap(TextureManager& manager);
    void fill(float out[4], const float coordinate[3], const float texelSize[3]) const override;
};

class ProcSpotIntensityMap : public Proc2DTexMap {
public:
    explicit ProcSpotIntensityMap(TextureManager& manager);
    void fill(float out[4], const float coordinate[3], const float texelSize[3]) const override;
};

class ProcFalloffMap : public Proc2DTexMap {
public:
    explicit ProcFalloffMap(TextureManager& manager);
    void fill(float out[4], const float coordinate[3], const float texelSize[3]) const override;
};

class ProcNormalizerTexMap : public ProcCubeTexMap {
public:
    explicit ProcNormalizerTexMap(TextureManager& manager);
    void fill(float out[4], const float coordinate[3], const float texelSize[3]) const override;
};

// Registers the six maps under their fixed names.
void registerProceduralTextures(TextureManager& manager);
