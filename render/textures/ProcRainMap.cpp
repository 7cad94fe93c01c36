// The rain map tracer's render target and its top-down pass.

#include "render/textures/ProcRainMap.h"

#include "core/Logger.h"
#include "render/RenderCore.h"
#include "render/textures/TextureManager.h"

// Sets up a depth-buffered colour target without a size, and draws the scene into it from above.
// The caller gives the area through setArea before a pass, since the projection divides by both
// extents and the texture takes its pixel size from there. The pass creates the texture when it is
// absent, swaps its own matrices into the shared shader transforms, draws, and puts the old ones
// back.
ProcRainMap::ProcRainMap(RenderCore& render) : ProcRenderTarget(render, "procrainmap", gfx::Format::A8R8G8B8)
{
    width = height = 0;
    dynamic = true;
    depth = true;
    ownClearColour = true;
    clearColour = 0;
    usage = gfx::usage::RENDERTARGET;
}

bool ProcRainMap::allocate()
{
    // Answers true without having made a texture, so success here does not mean that one exists.
    return !refuseSecondAllocation(false);
}

void ProcRainMap::setArea(float x, float z, float sizeX, float sizeZ, float topHeight, float bottomHeight,
                          int32_t pixelsX, int32_t pixelsZ)
{
    centreX = x;
    centreZ = z;
    extentX = sizeX;
    extentZ = sizeZ;
    top = topHeight;
    bottom = bottomHeight;
    // A texture of another size is made again at the next pass.
    if (texture && (width != pixelsX || height != pixelsZ))
        releaseAll();
    width = pixelsX;
    height = pixelsZ;
}

bool renderRainOcclusion(ProcRainMap& target)
{
    if (!target.manager().device())
        return false;
    if (!target.texture) {
        target.format = gfx::Format::A8R8G8B8;
        target.usage = gfx::usage::RENDERTARGET;
        target.dynamic = true;
        target.mipLevels = 1;
        if (!target.create())
            return false;
    }
    if (!target.beginDraw(true))
        return true;
    RenderCore& render = target.core();
    ShaderCore& shaders = render.shaders();
    shaders.resetBindings();
    // A copy, whereas transforms below refers to the live state. Later passes depend on the copy
    // being written back.
    const ShaderTransforms saved = shaders.transforms();
    ShaderTransforms& transforms = shaders.transforms();
    transforms.view = gfx::Matrix::identity();
    transforms.inverseView = gfx::Matrix::identity();
    // Row vectors: clip x = 2 (x - cx) / a, clip y = -2 (z - cz) / c, depth = 0.5 - 0.0005 y.
    gfx::Matrix projection{};
    // With centre 100 and extent 50, x = 125 gives 5 - 4 = 1 and x = 75 gives 3 - 4 = -1, the two
    // clip edges.
    projection.at(0, 0) = 2.0f / target.extentX;
    // Heights from -1000 to 1000 map to depths 1 to 0, and anything beyond is clipped.
    projection.at(1, 2) = -0.0005f;
    projection.at(2, 1) = -2.0f / target.extentZ;
    projection.at(3, 0) = -2.0f * target.centreX / target.extentX;
    projection.at(3, 1) = 2.0f * target.centreZ / target.extentZ;
    projection.at(3, 2) = 0.5f;
    projection.at(3, 3) = 1.0f;
    transforms.projection = projection;
    transforms.viewProjection = projection;
    RenderContext& context = render.context();
    context.offScreen = true;
    context.update(nullptr);
    // The pass parameter: the target's size in pixels.
    context.renderTopDown(target.width, target.height, 0);
    context.offScreen = false;
    transforms = saved;
    target.endDraw();
    return true;
}
