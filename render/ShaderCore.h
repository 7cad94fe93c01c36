#pragma once
// Every programmable shader of the renderer, all precompiled: the shader
// package is read once at start-up with the table shaders; a permutation of the
// four families is read from it the first time it is selected. Device objects
// are created on first use and released with the device. The core also keeps the current pair of shaders, the pass
// state and the per-pass camera values the constant bindings read.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Container.h"
#include "core/Matrix43.h"
#include "render/MultyShader.h"
#include "render/RenderPassState.h"
#include "render/Shader.h"
#include "render/ShaderTable.h"
#include "render/VertexData.h"

class RenderFrameServices;
class RenderStateCache;
class Time;
class VideoDevice;

class ShaderCore {
public:
    // The shader package: its container's path index and its data number.
    static constexpr int PackagePathIndex = 78;
    static constexpr int PackageNumber = 50;

    ShaderCore(RenderStateCache& cache, VideoDevice& video);
    ~ShaderCore();
    ShaderCore(const ShaderCore&) = delete;
    ShaderCore& operator=(const ShaderCore&) = delete;

    // Loads the package and the table shaders; true at once on the fixed pipeline.
    bool initialize();
    // Device loss or release: the device objects go, code and bindings stay.
    void releaseDeviceObjects();
    // Releases everything loaded; the core is not initialised until initialised again.
    void release();
    // No current shaders, a cleared pass state, fresh camera values.
    void resetBindings();
    // Time and camera values of the pass; the view and projection go to the cache.
    void refreshCameraValues();
    // Makes a table shader current; null for an index outside the table.
    Shader* selectShader(int index);
    Shader* selectVertexShader(int index);
    // Makes a shader current when it differs from the current one (families).
    void makeVertexShaderCurrent(Shader* shader);
    void makePixelShaderCurrent(Shader* shader);
    // Clears the current shaders here and in the cache (fixed pipeline).
    void clearCurrentShaders();
    // Before a draw: the current shaders' device objects and constants, when a
    // pixel shader is current or `force` asks for the vertex part alone.
    void applyShaders(bool force);

    // The real clock the shader time is read from.
    void setRealClock(const Time* clock) { realClock_ = clock; }
    // Where the current scene's camera is found (none: the matrices stay as set).
    void setFrameServices(RenderFrameServices* services) { frameServices_ = services; }

    // What the shaders and families use while loading.
    Container& package() { return package_; }
    int loadingPass() const { return loadingPass_; }
    int vertexProfile() const { return vertexProfile_; }
    int pixelProfile() const { return pixelProfile_; }
    int loadCount() const { return loadCount_; }
    void countLoad() { ++loadCount_; }
    // Before a permutation is loaded at its first selection: the loading pass
    // (0 vertex, 1 pixel) and the profiles the passes load permutations with;
    // false while no package is read (fixed pipeline, before initialisation,
    // after release or a package that failed).
    bool preparePermutationLoad(int pass);
    const ShaderTable& table() const { return *table_; }
    const ShaderVariablesMapper& mapper() const { return *mapper_; }
    RenderStateCache& stateCache() { return cache_; }
    gfx::Device* device();

    // The define list of the shader being loaded; logged for a failing permutation.
    void rebuildDefines();
    void addDefine(std::string name, std::string value);
    void logDefines() const;
    const std::vector<std::pair<std::string, std::string>>& defines() const { return defines_; }
    // A shader about to be deleted stops being current.
    void forgetCurrent(const Shader* shader);

    Shader& vertexShader(int slot) { return vertexShaders_[static_cast<std::size_t>(slot)]; }
    Shader& pixelShader(int slot) { return pixelShaders_[static_cast<std::size_t>(slot)]; }
    Shader* currentVertexShader() const { return currentVertex_; }
    Shader* currentPixelShader() const { return currentPixel_; }
    MultyShaderDynamic20& dynamic() { return *dynamic_; }
    MultyShaderWater20& water() { return *water_; }
    MultyShaderWaterNorm20& waterNormal() { return *waterNormal_; }
    MultyShaderVertexDebug& vertexDebug() { return *vertexDebug_; }

    RenderPassState& passState() { return passState_; }
    ShaderTransforms& transforms() { return transforms_; }
    const std::array<float, 3>& shaderTime() const { return shaderTime_; }
    const Matrix43& environmentRotation() const { return environmentRotation_; }
    const Matrix43& axisMatrix() const { return axisMatrix_; }
    const Matrix43& horizontalFrame() const { return horizontalFrame_; }
    bool initialized() const { return initialized_; }
    int maxBones() const { return maxBones_; }
    int maxParticles() const { return maxParticles_; }

private:
    // Loads the table shaders of one pass (0 vertex, 1 pixel).
    bool loadingPass(int pass, int vertexProfile, int pixelProfile);
    // The environment rotation, the axis matrix and the horizontal frame of a
    // camera with this world matrix.
    void takeCameraFrames(const Matrix43& world);
    // Resets the texture-coordinate index of stages 0 to 7 to the stage number.
    void resetTexCoordIndices();
    template <typename Each>
    void forEachTableShader(Each each);

    RenderStateCache& cache_;
    VideoDevice& video_;
    const Time* realClock_ = nullptr;
    RenderFrameServices* frameServices_ = nullptr;

    int loadingPass_ = 0;
    int vertexProfile_ = 0;
    int pixelProfile_ = 0;
    std::vector<std::pair<std::string, std::string>> defines_;
    bool initialized_ = false;
    bool packageRead_ = false;
    int vendorIndex_ = 1;
    int cardClassIndex_ = 2;
    Container package_;
    RenderPassState passState_;
    int maxBones_ = 60;
    int maxParticles_ = 40;
    ShaderTransforms transforms_;
    std::array<float, 3> shaderTime_{};
    Matrix43 environmentRotation_;
    Matrix43 axisMatrix_;
    Matrix43 horizontalFrame_;
    std::array<Shader, ShaderTable::PixelSlots> pixelShaders_;
    std::array<Shader, ShaderTable::VertexSlots> vertexShaders_;
    std::unique_ptr<MultyShaderWater20> water_;
    std::unique_ptr<MultyShaderWaterNorm20> waterNormal_;
    std::unique_ptr<MultyShaderDynamic20> dynamic_;
    std::unique_ptr<MultyShaderVertexDebug> vertexDebug_;
    int loadCount_ = 0;
    std::unique_ptr<ShaderVariablesMapper> mapper_;
    std::unique_ptr<ShaderTable> table_;
    Shader* currentPixel_ = nullptr;
    Shader* currentVertex_ = nullptr;
};
