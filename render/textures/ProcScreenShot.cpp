// The save-game picture: rendered into the export target, encoded as PNG and
// decoded into an image; stored pictures shown through the import targets.

#include "render/textures/ProcScreenShot.h"

#include <span>
#include <string>
#include <vector>

#include "core/Logger.h"
#include "platform/gfx/RenderToSurface.h"
#include "render/RenderCore.h"
#include "render/RenderFrameServices.h"
#include "render/StillFrameRenderer.h"
#include "render/VideoSystem.h"
#include "render/textures/TextureManager.h"

namespace {

// The camera's default field of view.
constexpr float DefaultFov = -1.0f;
// View kinds the picture is drawn with: a named scene as its screenshot camera
// mode shows it (the kind of "no contexts" would leave the picture its clear
// colour), a scene without a name as the observer sees it.
constexpr int32_t NamedSceneViewKind = ViewKindByMode;
constexpr int32_t SceneViewKind = 2;

} // namespace

ProcScreenShotExport::ProcScreenShotExport(RenderCore& render)
    : ProcRenderTarget(render, "procsavescreenshot", gfx::Format::X8R8G8B8)
{
    depth = true;
}

bool ProcScreenShotExport::allocate()
{
    if (refuseSecondAllocation(true))
        return false;
    width = core().screenshotWidth;
    height = core().screenshotHeight;
    pool = gfx::Pool::DEFAULT;
    dynamic = false;
    usage = gfx::usage::RENDERTARGET;
    format = gfx::Format::X8R8G8B8;
    mipLevels = 1;
    if (!create())
        return engineLog().systemError("Cant allocate procedure texture [%s]", name());
    return true;
}

bool ProcScreenShotExport::render(bool includeOverlay)
{
    if (!texture)
        return engineLog().error("Can't render screenshot: RT texture [%s] not allocated", name());
    if (!manager().device())
        return false;
    RenderCore& core = ProcRenderTarget::core();
    RenderFrameServices* services = core.frameServices();
    RenderCamera* camera = services ? services->currentCamera() : nullptr;
    if (beginDraw(true)) {
        if (camera) {
            RenderContext& context = core.context();
            context.offScreen = true;
            context.update(&camera->worldMatrix());
            camera->render(services->sceneNamed() ? NamedSceneViewKind : SceneViewKind);
            context.offScreen = false;
        }
        // Without a view the picture shows the still frames, never undefined pixels.
        StillFrameRenderer* stillFrames = core.stillFrameRenderer();
        if ((includeOverlay || !camera) && stillFrames && stillFrames->rootVisible())
            stillFrames->render(false);
    }
    endDraw();
    return true;
}

bool ProcScreenShotExport::capture(ImageBuffer& out, bool includeOverlay)
{
    // The target is made at the first capture; without it the steps below report.
    makeForDraw();
    RenderCore& core = ProcRenderTarget::core();
    RenderFrameServices* services = core.frameServices();
    bool rendered = true;
    RenderCamera* camera = services ? services->currentCamera() : nullptr;
    if (camera) {
        engineLog().systemInfo("Generate screen shot for save game");
        // The game's own mode comes back: the effective one (Player while a
        // camera stack runs) would stay in force after the stack ends.
        const int32_t restore = services->cameraMode();
        services->setCameraMode(services->screenshotCameraMode());
        camera->setFov(DefaultFov);
        camera->update();
        rendered = render(includeOverlay);
        services->setCameraMode(restore);
        camera->setFov(DefaultFov);
    } else if (texture) {
        // Nothing to render: the picture is cleared and gets the overlay.
        rendered = render(true);
    }
    std::vector<uint8_t> png;
    gfx::Device* device = manager().device();
    if (!device || !texture2D() || gfx::failed(gfx::saveTextureToPngInMemory(*device, *texture2D(), png)))
        return engineLog().error("Can't save screen shoot to file in memory");
    out.clear();
    ImageBuffer::loadFromMemory(static_cast<int>(png.size()), out, png.data(), false);
    return rendered;
}

namespace {

std::string importName(int slot)
{
    return "procsavescreenshot" + std::to_string(slot);
}

} // namespace

ProcScreenShotImport::ProcScreenShotImport(RenderCore& render, int slot)
    : ProcRenderTarget(render, importName(slot).c_str(), gfx::Format::X8R8G8B8)
{
    renderToSurfaceFlag = false;
    pool = gfx::Pool::MANAGED;
    kind = texturekind::Flat;
}

bool ProcScreenShotImport::allocate()
{
    if (!image.pixels() || image.pixelBytes <= 0)
        return true;
    image.rebuildHeader();
    usage = 0;
    pool = gfx::Pool::MANAGED;
    dynamic = false;
    mipLevels = 1;
    const std::span<const uint8_t> file(image.data.get(), static_cast<std::size_t>(image.pixelBytes) + TgaHeaderSize);
    return createTexture(file, textureload::Uncompressed | textureload::MipNone);
}

bool ProcScreenShotImport::setImage(const ImageBuffer& source)
{
    releaseAll();
    image.clear();
    ImageBuffer::copyFrom(image, source);
    return allocate();
}
