// The render core's device life cycle and frame.

#include "render/RenderCore.h"

#include "core/Logger.h"
#include "render/VideoSystem.h"

bool RenderCore::initialize()
{
    if (!video_.device().initialize())
        return engineLog().error("Can't initialize video device");
    return initializeDevice();
}

bool RenderCore::initializeDevice()
{
    const bool fixedPipeline = video_.settingsInForce().details == 0;
    stateCache_.initialize(fixedPipeline);
    stateCache_.resetDevice(video_.device().device(), video_.settingsInForce().aa > 0);
    return true;
}

bool RenderCore::allocate_device()
{
    stateCache_.resetDevice(video_.device().device(), video_.settingsInForce().aa > 0);
    deviceObjectsAllocated_ = true;
    return true;
}

void RenderCore::showSplash()
{
    VideoDevice& device = video_.device();
    if (device.beginFrame())
        device.present();
}

bool RenderCore::renderFrame()
{
    VideoDevice& device = video_.device();
    if (!device.device() || device.state() != VideoDeviceState::Ready) {
        device.step();
        return false;
    }
    if (!device.checkDevice())
        return false;
    if (!deviceObjectsAllocated_ && !allocate_device())
        return false;
    return device.beginFrame();
}

void RenderCore::deallocate_device()
{
    deviceObjectsAllocated_ = false;
}

void RenderCore::release()
{
    deallocate_device();
}
