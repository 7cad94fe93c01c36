// The vertex declarations of the formats.

#include "render/streams/VertexDeclarationTable.h"

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "render/RenderStateCache.h"

namespace gfx = platform::gfx;

// Creates a device vertex declaration per vertex format and mirrors the raw pointers into the
// render-state cache. initialize() has to run before createDeclarations(), which reads the element
// lists and fallbacks stored there. The rows own the declarations, and publish() ends every create
// or release so that the cache is not left with pointers to freed ones.
VertexDeclarationTable::VertexDeclarationTable(RenderStateCache& cache) : cache_(cache) {}

VertexDeclarationTable::~VertexDeclarationTable()
{
    releaseDeclarations();
}

void VertexDeclarationTable::initialize()
{
    releaseDeclarations();
    for (int i = 0; i < vertexformat::Count; ++i) {
        Row& row = rows_[static_cast<std::size_t>(i)];
        row.elements = vertexformat::elementsOf(i);
        row.fallback = vertexformat::fallbackOf(i);
    }
}

bool VertexDeclarationTable::createDeclarations(gfx::Device* device, bool fixedPipeline)
{
    releaseDeclarations();
    if (!device)
        return false;
    for (int i = 0; i < vertexformat::Count; ++i) {
        Row& row = rows_[static_cast<std::size_t>(i)];
        // On the fixed pipeline, row 9 (D+Bump+Weights) is built from the elements of row 4
        // (D+Normal), since 9 - 1 - 4 = 4.
        const int source = fixedPipeline ? row.fallback : i;
        if (!vertexformat::valid(source))
            continue;
        if (gfx::failed(device->createVertexDeclaration(rows_[static_cast<std::size_t>(source)].elements,
                                                        row.declaration))) {
            row.declaration.reset();
            // The rows made before the failure stay usable, so the cache must learn of them.
            publish();
            return engineLog().error("Failed to create vertex declaration [%i]", i);
        }
    }
    publish();
    return true;
}

bool VertexDeclarationTable::releaseDeclarations()
{
    for (Row& row : rows_)
        row.declaration.reset();
    publish();
    return true;
}

void VertexDeclarationTable::publish()
{
    for (std::size_t i = 0; i < rows_.size(); ++i)
        cache_.declarations[i] = rows_[i].declaration.get();
}
