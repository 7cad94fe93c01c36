#pragma once
// The device vertex declaration of each of the 49 vertex formats, with each
// format's fixed-pipeline fallback. On the fixed pipeline every row holds the
// declaration of its fallback. The render-state cache reads the rows by index.

#include <array>
#include <memory>
#include <span>

#include "platform/gfx/Device.h"
#include "render/streams/VertexFormat.h"

class RenderStateCache;

class VertexDeclarationTable {
public:
    struct Row {
        std::span<const platform::gfx::VertexElement> elements;
        int fallback = vertexformat::None;
        std::unique_ptr<platform::gfx::VertexDeclaration> declaration;
    };

    // The cache whose declaration entries follow the rows.
    explicit VertexDeclarationTable(RenderStateCache& cache);
    ~VertexDeclarationTable();
    VertexDeclarationTable(const VertexDeclarationTable&) = delete;
    VertexDeclarationTable& operator=(const VertexDeclarationTable&) = delete;

    // Fills the rows' element lists and fallbacks; no declarations.
    void initialize();
    // Releases and creates every row's declaration; false without a device or
    // when one fails (the rows made so far keep theirs).
    bool createDeclarations(platform::gfx::Device* device, bool fixedPipeline);
    bool releaseDeclarations();

    const Row& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }

private:
    void publish();

    RenderStateCache& cache_;
    std::array<Row, vertexformat::Count> rows_;
};
