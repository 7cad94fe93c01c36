#pragma once
// The pictures of the save games: the export target renders the current view
// into a small picture and hands it over as a decoded image; the four import
// targets show stored pictures of the save slots and make their texture again
// from the held image after every device re-creation.

#include "core/ImageBuffer.h"
#include "render/textures/ProcRenderTarget.h"

class ProcScreenShotExport : public ProcRenderTarget {
public:
    explicit ProcScreenShotExport(RenderCore& render);
    bool allocate() override;
    // Draws the current scene's view (and the still frames when asked, or
    // when there is nothing else to show) into the picture.
    bool render(bool includeOverlay);
    // Renders the picture in the screenshot camera mode, then encodes it as a
    // PNG decoded into `out`; false when the rendering or encoding failed. The
    // target is made at the first capture.
    bool capture(ImageBuffer& out, bool includeOverlay);
};

class ProcScreenShotImport : public ProcRenderTarget {
public:
    static constexpr int Slots = 4;

    ProcScreenShotImport(RenderCore& render, int slot);
    // The texture from the held image; none (and true) without one.
    bool allocate() override;
    // Replaces the held image and makes the texture again.
    bool setImage(const ImageBuffer& image);

    ImageBuffer image;
};
