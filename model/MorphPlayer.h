#pragma once
// A model's voice: plays a lip-sync line's voice sound (the scene sound
// "<object>.morph" in the voice channel, of the sound resource named like the
// line) and samples the line's keys at the elapsed time into the eight face
// weights of the model's skeleton. Pushed, it is registered with its line's
// slot; the model pushes and pops it with itself.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "model/MorphDataManager.h"

class CurrentTime;
class DataStream;
class Model;

class MorphPlayer {
public:
    // Bits of flags.
    static constexpr uint32_t Played = 1u << 1;
    static constexpr uint32_t Pushed = 1u << 3;
    // The voice sound's channel.
    static constexpr int32_t VoiceChannel = 1;

    MorphPlayer(MorphSlot& slot, Model& owner) : slot_(&slot), owner_(&owner) {}
    ~MorphPlayer();
    MorphPlayer(const MorphPlayer&) = delete;
    MorphPlayer& operator=(const MorphPlayer&) = delete;

    // A new player of the line for `owner`; none, reported by the line's
    // entry, when the line is unavailable.
    static std::unique_ptr<MorphPlayer> create(MorphSlot& slot, Model& owner);

    // Registers with the line's slot; false (logged) when pushed already.
    bool push();
    // Stops a played line and unregisters; false when not pushed.
    bool pop();
    // Starts the voice sound and the line. False (logged) when not pushed or
    // played already, and when the line's data cannot be had: then the voice
    // sound it started is stopped and deleted again. A sound that cannot be
    // made leaves the line playing silently.
    bool play();
    // Stops and deletes the voice sound and ends the line; false (logged) when
    // not pushed or not played.
    bool stop();
    // Samples the line at the game time into `weights`: the start is taken at
    // the first update after play; a restored line resumes where it was, its
    // voice sound with it; once the line is over the weights are 0
    // and a played line stops when its voice has ended. False (weights kept)
    // when the line's data cannot be had.
    bool update(const CurrentTime& time, std::span<float, MorphKey::Channels> weights);
    // The line's length in seconds, 0 when its data cannot be had.
    double duration() const;

    // The saved record: tag (0x100), line name, flags and the start as an
    // offset from `now`. With no player, write the empty tag instead.
    int write(DataStream& stream, double now) const;
    static int writeNone(DataStream& stream);
    // Reads a record into `out` (none for the empty tag, or for a line that is
    // no longer available), the player made for `owner` and not pushed; -1
    // (logged) for another tag or a damaged record.
    static int read(DataStream& stream, Model& owner, std::unique_ptr<MorphPlayer>& out);

    bool has(uint32_t bit) const { return (flags & bit) != 0; }
    // The owner's object name: what the line's slot lists the player by.
    const char* name() const;
    const char* morphName() const { return slot_->entry.name; }
    // The voice sound's name, "<object>.morph".
    std::string soundName() const;

    uint32_t flags = 0;
    // The game time the line started at; 0 right after play, taken by the next
    // update; a negative value is an elapsed time to resume from.
    double start = 0.0;

private:
    // Puts a restored, played line's voice sound at `elapsed` seconds: one not
    // connected yet takes its voice there (and plays, when the scene's restore
    // left it unplayed); one the restore started again from its beginning moves
    // there and plays on.
    void resumeVoice(double elapsed);

    MorphSlot* slot_;
    Model* owner_;
};
