// The options object's comparison and preview of the video settings.

#include <cstddef>

#include "render/VideoDevice.h"
#include "render/VideoSetupRecords.h"
#include "render/VideoSystem.h"

uint32_t videoChangeFlags(const VideoSettings& committed, const VideoSettings& edited)
{
    const bool reset = committed.width != edited.width || committed.height != edited.height ||
                       committed.adapter != edited.adapter || committed.windowMode != edited.windowMode ||
                       committed.bits != edited.bits || committed.aa != edited.aa || committed.vSync != edited.vSync ||
                       (committed.details == 0) != (edited.details == 0);
    const bool reload = reset || committed.nmap != edited.nmap || committed.water != edited.water ||
                        committed.waterReflection != edited.waterReflection || committed.quality != edited.quality ||
                        committed.shadows != edited.shadows || committed.ppDepth != edited.ppDepth ||
                        committed.ppBloom != edited.ppBloom;
    return (reset ? videochange::DeviceReset : 0u) | (reload ? videochange::ReloadResources : 0u);
}

void VideoDevice::previewSettings(VideoSetupRecords& setup)
{
    // Record 0 is the safe settings record and record 1 the requested one: the
    // committed gamma goes into the first, the edited gamma into the second.
    for (const int copy : {VideoSetupRecords::Committed, VideoSetupRecords::Edited}) {
        const float gamma = setup.videoSettings(copy).gamma;
        system_.settings(copy).gamma = gamma;
        setupTextureFiltering();
        buildGammaRamp(gamma);
        system_.updatePostProcessing();
        setup.pushSoundOptions(copy);
    }
    // Seen at once, windowed too: the frame itself sends the ramp in full screen only.
    if (device_)
        device_->setGammaRamp(0, gfx::SGR_CALIBRATE, gammaRamp);
}

bool VideoDevice::applySettings(VideoSetupRecords& setup)
{
    const uint32_t changes = videoChangeFlags(setup.videoSettings(VideoSetupRecords::Committed),
                                              setup.videoSettings(VideoSetupRecords::Edited));
    setup.setEditedChangeFlags(changes);
    previewSettings(setup);
    return changes == 0;
}
