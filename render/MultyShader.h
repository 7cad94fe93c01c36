#pragma once
// Permutation families: shaders compiled from one effect source under every
// valid combination of its feature switches. A family's Setup holds the current
// combination; the family names it, numbers it into its vertex and pixel tables,
// enumerates the valid ones and makes the selected pair current. A combination's
// shaders are read from the package the first time it is selected: the entry gets
// the combination the enumeration of its loading pass would have put in it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "render/Shader.h"

class ShaderCore;

class MultyShader {
public:
    MultyShader(ShaderCore& core, int32_t sourceId, int32_t vertexSlot, int32_t pixelSlot, std::size_t vertexEntries,
                std::size_t pixelEntries);
    virtual ~MultyShader();
    MultyShader(const MultyShader&) = delete;
    MultyShader& operator=(const MultyShader&) = delete;

    // Rebuilds the core's define list and adds one definition per switch.
    virtual void addDefines() = 0;
    virtual std::string vertexName() const = 0;
    virtual std::string pixelName() const = 0;
    // Moves to the first (or next) valid combination; false past the last.
    virtual bool nextVertex(bool first) = 0;
    virtual bool nextPixel(bool first) = 0;
    virtual float pixelShaderModel() const = 0;
    virtual float vertexShaderModel() const { return 2.0f; }

    // Makes the current combination's shaders current in the core, loading an
    // entry at its first selection; an entry that failed to load stays empty
    // (its messages are logged once).
    void select();
    bool loadCombination(bool vertex, bool pixel, bool force);
    void releaseDeviceObjects();
    void deleteAll();

    int32_t sourceId() const { return sourceId_; }
    int32_t vertexSlot() const { return vertexSlot_; }
    int32_t pixelSlot() const { return pixelSlot_; }
    // How many combinations are loaded, for tests.
    std::size_t loadedVertexShaders() const;
    std::size_t loadedPixelShaders() const;

protected:
    // The entry numbers of the current combination, -1 when out of range.
    virtual int64_t vertexIndex() const = 0;
    virtual int64_t pixelIndex() const = 0;
    // Loads the vertex (or pixel) entry of the current combination: the setup
    // moves to the combination the loading enumeration puts in that entry, is
    // loaded and is restored; false when the enumeration puts none there or the
    // load fails.
    virtual bool loadEntry(bool vertex) = 0;

    // `take` moves `setup` to the combination to load (false: none); the setup
    // the caller selected is restored afterwards.
    template <typename SetupType, typename Take>
    bool loadTaken(SetupType& setup, bool vertex, Take take)
    {
        const SetupType selected = setup;
        const bool loaded = take(setup) && loadCombination(vertex, !vertex, false);
        setup = selected;
        return loaded;
    }

    ShaderCore& core_;

private:
    // The shaders of one kind by combination number, 0 to count - 1. A table has
    // up to hundreds of thousands of combinations of which few are ever loaded,
    // so only the loaded ones are held, in combination order, with the entries
    // whose load failed so they are not tried (and reported) again.
    struct Entries {
        std::size_t count = 0;
        std::map<std::size_t, std::unique_ptr<Shader>> loaded;
        std::set<std::size_t> refused;
    };
    // The shader of the current combination's entry, loaded at its first use;
    // null when the entry is out of range, not loadable or refused.
    Shader* entryShader(bool vertex);
    // The loaded shader of a combination; null when none is or the index is out of range.
    static Shader* find(const Entries& table, int64_t index);
    // The place of a combination's shader; null when the index is out of range.
    static std::unique_ptr<Shader>* place(Entries& table, int64_t index);
    std::unique_ptr<Shader> makeShader(int32_t kind, int32_t slot, const std::string& name) const;

    int32_t sourceId_;
    int32_t vertexSlot_;
    int32_t pixelSlot_;
    Entries vertexShaders_;
    Entries pixelShaders_;
};

// Lit and textured models and terrain.
class MultyShaderDynamic20 : public MultyShader {
public:
    struct Setup {
        int32_t depth = 0, parallax = 0, bones = 0, terrain = 0, normalMap = 0, envMap = 0, ambient = 0, light = 0,
                lightMask = 0, lightMode = 0, specular = 0, wave = 0;
        float pixelShaderModel() const { return parallax > 1 ? 3.0f : 2.0f; }
        float vertexShaderModel() const { return pixelShaderModel(); }
        // Whether the combination is one the package holds.
        bool valid() const;
    };

    explicit MultyShaderDynamic20(ShaderCore& core);

    void addDefines() override;
    std::string vertexName() const override;
    std::string pixelName() const override;
    bool nextVertex(bool first) override;
    bool nextPixel(bool first) override;
    float pixelShaderModel() const override { return setup.pixelShaderModel(); }
    float vertexShaderModel() const override { return setup.vertexShaderModel(); }

    Setup setup;

protected:
    int64_t vertexIndex() const override;
    int64_t pixelIndex() const override;
    bool loadEntry(bool vertex) override;
};

// Water surfaces; the normal-mapped family shares the switches and the numbering.
class MultyShaderWaterBase : public MultyShader {
public:
    struct Setup {
        int32_t ambient = 0, bones = 0, light = 0, lightMode = 0, specular = 0, water = 0, wave = 0;
    };

    void addDefines() override;
    std::string vertexName() const override;
    std::string pixelName() const override;
    bool nextVertex(bool first) override;
    bool nextPixel(bool first) override;

    Setup setup;

protected:
    MultyShaderWaterBase(ShaderCore& core, int32_t sourceId, int32_t vertexSlot, int32_t pixelSlot, bool normalMapped);
    int64_t vertexIndex() const override;
    int64_t pixelIndex() const override;
    bool loadEntry(bool vertex) override;
    bool valid() const;

private:
    bool normalMapped_;
};

class MultyShaderWater20 : public MultyShaderWaterBase {
public:
    explicit MultyShaderWater20(ShaderCore& core);
    float pixelShaderModel() const override { return 1.1f; }
};

class MultyShaderWaterNorm20 : public MultyShaderWaterBase {
public:
    explicit MultyShaderWaterNorm20(ShaderCore& core);
    float pixelShaderModel() const override { return 2.0f; }
};

// Debug display of vertex data: one pixel shader.
class MultyShaderVertexDebug : public MultyShader {
public:
    struct Setup {
        int32_t bones = 0, vertexDebug = 0;
    };

    explicit MultyShaderVertexDebug(ShaderCore& core);

    void addDefines() override;
    std::string vertexName() const override;
    std::string pixelName() const override;
    bool nextVertex(bool first) override;
    bool nextPixel(bool first) override;
    float pixelShaderModel() const override { return 1.1f; }

    Setup setup;

protected:
    int64_t vertexIndex() const override;
    int64_t pixelIndex() const override { return 0; }
    bool loadEntry(bool vertex) override;
};
