#pragma once
// The root of the still-frame screens: it owns the item container, the text
// input box and the still-frame physics world, runs the layer's frame on the
// world clock, offers keys to the box and the screens, keeps the render core's
// device flags and reads the [stillframe] settings.

#include <cstdint>
#include <memory>

#include "core/Vector.h"
#include "stillframe/StillFrameEffect.h"

class CurrentTime;
class IniFile;
class StillFrameData;
class StillFramePhysics;
class UnicodeInputBox;
struct StillFrameServices;

// The [stillframe] settings.
struct StillFrameConfig {
    Vector gravity{0.0f, -500.0f, 0.0f};
    float actorDepth = 1024.0f;
    float linearDamping = 0.25f;
    float angularDamping = 0.5f;
    float sleepLinearVelocity = 0.5f;
    float sleepAngularVelocity = 0.5f;
    BlurConfig blur;
    // [particle] sf_particle_mask_update_period: read, not used, as particles
    // take their mask's emission points anew every frame.
    float particleMaskUpdatePeriod = 0.0f;
};
void readStillFrameConfig(IniFile& config, StillFrameConfig& out);

class StillFrameSystem {
public:
    // Bits of flags.
    static constexpr uint32_t Drawn = 0x1;
    static constexpr uint32_t VertexBufferAllocated = 0x2;
    static constexpr uint32_t TexturesRestored = 0x4;

    StillFrameSystem();
    ~StillFrameSystem();
    StillFrameSystem(const StillFrameSystem&) = delete;
    StillFrameSystem& operator=(const StillFrameSystem&) = delete;

    // What the screens reach: the scripts, the pointer and the render core.
    void connect(const StillFrameServices& services);
    // The frame: everything runs on the world clock; true.
    bool update(const CurrentTime& time);
    // Offers a key transition to the text-entry box and then to the screens;
    // true when one of them used it.
    bool offerKey(int32_t action, bool down);

    // The render core's device hooks. A second allocation while the buffer is
    // held is refused with "Can't allocate stillframe twice".
    bool allocateDevice();
    // The quad's buffer when none was made yet, as the splash screen needs it.
    bool allocateForSplash();
    // Textures come back once after each reset or loaded game.
    bool restoreTextures();
    void releaseDevice();
    void releaseAll();
    // Takes the settings; the physics world starts with their gravity.
    void applyConfig(const StillFrameConfig& settings);

    StillFrameData& data() { return *data_; }
    UnicodeInputBox& inputBox() { return *inputBox_; }
    StillFramePhysics& physics() { return *physics_; }
    const StillFrameConfig& config() const { return config_; }

    uint32_t flags = Drawn;

private:
    StillFrameConfig config_;
    // The physics world first: the container refers to it.
    std::unique_ptr<StillFramePhysics> physics_;
    std::unique_ptr<StillFrameData> data_;
    std::unique_ptr<UnicodeInputBox> inputBox_;
};
