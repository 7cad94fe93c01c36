#pragma once
// Sound objects: a Sound is the game object (kind 7) through which everything
// plays a sound. It names a shared record (SoundBuffer), holds a voice while
// connected, carries its own volume, 3D parameters and link, and owns the
// script face scripts see as "Sound" (SoundScript) with its "onPlay" and
// "onStop" handlers and its blender, which fades the sound and keeps ambient
// and music sounds alive while it runs.

#include <cstdint>
#include <memory>
#include <string>

#include "core/GameObject.h"
#include "core/Vector.h"
#include "platform/audio/Audio.h"
#include "script/Blender.h"
#include "script/ScriptEvent.h"
#include "script/bind/Lifetime.h"

class CurrentTime;
class DataStream;
class Sound;
class SoundBuffer;
class SoundCore;
class SoundThread;

// What scripts hold of a sound; deleted with its sound, so a script keeping it
// gets a Lua error instead of a freed sound.
class SoundScript : public bind::Lifetime {
public:
    // How handler messages name the owner of the handler table.
    static constexpr const char* ScriptTypeName = "class SoundScript";

    explicit SoundScript(Sound& owner);

    Sound& owner;
    ScriptEventHandlers<SoundScript> handlers;
    BlenderHeader blend;
};

// Calls the handler of the event with the script object as its argument; true
// when there is nothing to call or events are blocked.
bool raiseSoundEvent(ScriptEventHandlers<SoundScript>& handlers, S_EVENT event, SoundScript* script);

class Sound : public GameObject {
public:
    // Bits of flags.
    static constexpr int32_t Loop = 1 << 0;
    static constexpr int32_t Playing = 1 << 1;
    static constexpr int32_t Connected = 1 << 2;
    static constexpr int32_t Pushed = 1 << 3;
    // Inside one of its own event handlers: deleting the sound is refused.
    static constexpr int32_t InEvent = 1 << 4;
    // Its voice was given back because its volume reached silence.
    static constexpr int32_t Muted = 1 << 5;
    static constexpr int32_t Request3D = 1 << 6;
    static constexpr int32_t Positioned = 1 << 7;
    static constexpr int32_t PositionedByGame = 1 << 8;
    static constexpr int32_t PositionDirty = 1 << 9;
    static constexpr int32_t RestorePending = 1 << 11;
    static constexpr int32_t ApplyingVolume = 1 << 12;
    static constexpr int32_t ReleaseWhenFinished = 1 << 13;
    static constexpr int32_t AutoRelease = 1 << 14;
    // An auto-release sound that has ended; its owner deletes it.
    static constexpr int32_t Finished = 1 << 15;
    static constexpr int32_t SoftAttenuation = 1 << 20;

    static constexpr std::size_t MaxName = 127;
    // A move shorter than this leaves the position as it is.
    static constexpr float MinMove = 0.05f;

    Sound(SoundBuffer& record, const char* name, bool loop, bool is3D);
    ~Sound() override;

    GameObjectKind kind() const override { return GameObjectKind::Sound; }
    // The record's channel.
    int32_t subKind() const override { return channel(); }
    const char* name() const override { return name_; }
    ObjectHandle ownerHandle() const override { return {}; }
    bool push() override;
    bool pop(int32_t reason) override;
    // The saved record: 3D parameters, flags, volume, name, blender, handlers.
    // Bytes moved or the first negative result; a record that fails to read
    // (logged) changes nothing.
    int write(DataStream& stream) override;
    int read(DataStream& stream) override;
    bool validate() override { return true; }
    bool updateSubStep(const CurrentTime& time, int32_t mode) override { return update(time, mode); }
    bool updateSubStepLate(const CurrentTime& time, int32_t) override { return updateLinkPhase(time); }
    bool updateFrame(const CurrentTime&, int32_t) override { return true; }
    bool updateRender(const CurrentTime&, int32_t) override { return true; }
    bool setupLighting() override { return true; }
    bool release() override;

    bool connect(bool allocateNow, double startPosition);
    bool disconnect();
    bool play(bool allocateNow, bool autoRelease);
    bool stop(bool withEvent);
    // Percent 0 to 100; a level of silence gives the voice back, a level above
    // it takes one again.
    bool setVolume(float percent);
    // Applies the asked-for volume again (after a channel volume change or at
    // play), attenuated once at the present distance.
    bool reapplyVolume();
    void fadeIn(double length, double delay);
    void fadeOut(double seconds);
    // True when the position changed.
    bool setPosition(const Vector& position, bool fromLink);
    void apply3DParameters(bool immediate);
    bool teleport(const char* waypoint);
    bool updateLink();
    // The first update phase: ends, restores, fades and starts the sound; bit 1
    // of mode allocates a voice at once.
    bool update(const CurrentTime& time, int32_t mode);
    // The second update phase: follows the link.
    bool updateLinkPhase(const CurrentTime& time);
    // Seconds; 0 when the source cannot be opened.
    double getDuration();
    // "AUTO-<channel>-<8 hex digits>", the number unique among the sounds made.
    void setAutoName();

    int channel() const;
    bool is(int32_t bit) const { return (flags & bit) != 0; }
    SoundBuffer& record() { return *record_; }
    SoundCore& core() const;
    SoundThread* thread() { return thread_; }
    SoundScript& script() { return *script_; }
    // Unique among the sounds made while the program runs.
    uint64_t serial() const { return serial_; }

    int32_t flags = 0;
    // The voice's time position when the sound was muted.
    double savedPosition = 0.0;
    // The percent asked for, before the soft 3D attenuation (what a save keeps):
    // every application attenuates it once, at the distance of that moment.
    float volume = 100.0f;
    platform::audio::Buffer3DParams params3D;
    // The group of event sounds the sound was created in; empty for none.
    std::string group;

private:
    // Raises the event with the in-event bit set around the call.
    void raise(S_EVENT event);
    // True when the voice is held and flagged connected.
    bool holdsVoice() const { return thread_ && is(Connected); }
    // The soft 3D attenuation factor at the present listener distance.
    float attenuation() const;

    char name_[GameObject::NameSize] = {};
    // The attenuated percent last applied; volume changes are measured against it.
    float appliedVolume_ = 100.0f;
    SoundThread* thread_ = nullptr;
    SoundBuffer* record_;
    std::unique_ptr<SoundScript> script_;
    uint64_t serial_;
};
