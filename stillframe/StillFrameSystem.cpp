/*
 * Joins the physics world, the item container and the input box, and passes frames, keys, settings
 * and device events on to them. The flags record which device resources exist, so they can be
 * built again after releaseDevice. readStillFrameConfig fills the settings structure that
 * applyConfig hands out.
 */
#include "stillframe/StillFrameSystem.h"

#include "core/CoreServices.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/Time.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFramePhysics.h"
#include "stillframe/UnicodeInputBox.h"

void readStillFrameConfig(IniFile& config, StillFrameConfig& out)
{
    IniCategory& section = config.category("stillframe");
    auto read = [&section](const char* key, float& value, float defaultValue) {
        section.variable(key, true).getFloat(value, defaultValue);
    };
    read("default_sf_gravitation.x", out.gravity.x, 0.0f);
    read("default_sf_gravitation.y", out.gravity.y, -500.0f);
    read("default_sf_gravitation.z", out.gravity.z, 0.0f);
    read("actor_depth", out.actorDepth, 1024.0f);
    read("def_linear_dumping", out.linearDamping, 0.25f);
    read("def_angular_dumping", out.angularDamping, 0.5f);
    read("def_sleep_linear_velocity", out.sleepLinearVelocity, 0.5f);
    read("def_sleep_angular_velocity", out.sleepAngularVelocity, 0.5f);
    readBlurConfig(config, out.blur);
    IniCategory& particles = config.category("particle");
    particles.variable("sf_particle_mask_update_period", true).getFloat(out.particleMaskUpdatePeriod, 0.0f);
}

// Each initialiser uses the object made before it, so the class has to declare physics_, data_ and
// inputBox_ in this order.
StillFrameSystem::StillFrameSystem()
    : physics_(std::make_unique<StillFramePhysics>()),
      data_(std::make_unique<StillFrameData>(*physics_)),
      inputBox_(std::make_unique<UnicodeInputBox>(*data_))
{
    // The hook captures this, so the system must not move while the physics can report triggers.
    physics_->setTriggerHook([this](const char* otherName, const char* triggerName, bool enter) {
        data_->onTrigger(otherName, triggerName, enter);
    });
}

StillFrameSystem::~StillFrameSystem()
{
    // The items' actors go with them; then the world's scene.
    data_.reset();
    physics_->release();
    inputBox_.reset();
    physics_.reset();
}

void StillFrameSystem::connect(const StillFrameServices& services)
{
    data_->connect(services);
}

bool StillFrameSystem::update(const CurrentTime& time)
{
    CurrentTime layer = time;
    // Items advance by time.game, so the copy makes them run on world time without changing the
    // caller's clock.
    layer.game = time.world;
    // The world steps first; the items then follow their actors.
    physics_->simulate(layer.game.delta);
    // The results must be in before updateItems, where the items read their actors.
    physics_->fetchResults();
    data_->updateItems(layer);
    return true;
}

bool StillFrameSystem::offerKey(int32_t action, bool down)
{
    // A key taken by the input box does not reach the items.
    return inputBox_->onKey(action, down) || data_->onKey(action, down);
}

bool StillFrameSystem::allocateDevice()
{
    if (flags & VertexBufferAllocated)
        return engineLog().error("Can't allocate stillframe twice");
    if (!data_->allocateVertexBuffer())
        return false;
    // Set only on success, so a failed allocation can be tried again.
    flags |= VertexBufferAllocated;
    return true;
}

bool StillFrameSystem::allocateForSplash()
{
    // Unlike allocateDevice, this may be called repeatedly.
    return (flags & VertexBufferAllocated) || allocateDevice();
}

bool StillFrameSystem::restoreTextures()
{
    if (flags & TexturesRestored)
        return true;
    if (!data_->restoreTextures())
        return false;
    flags |= TexturesRestored;
    return true;
}

void StillFrameSystem::releaseDevice()
{
    data_->releaseDeviceResources();
    // Both bits go together, so that allocateDevice and restoreTextures do their work again for
    // the next device.
    flags &= ~(VertexBufferAllocated | TexturesRestored);
}

void StillFrameSystem::releaseAll()
{
    data_->releaseAll();
}

void StillFrameSystem::applyConfig(const StillFrameConfig& settings)
{
    config_ = settings;
    data_->blur = settings.blur;
    physics_->settings = settings;
}
