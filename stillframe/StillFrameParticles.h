#pragma once
// The particle layer of a still-frame item: one particle effect run inside the
// 2D screen at its own drawing order, emitting from the alpha of the item's
// mask picture, played or paused by the item's timed effects. Particle space
// has 100 pixels to a unit and y upwards from the bottom of the screen.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/Matrix43.h"
#include "core/Vector.h"
#include "stillframe/StillFrameItemImage.h"

class CurrentTime;
class Particle;
class StillFrameScriptDataItem;
struct StillFrameRect;

// The timed effects by the lower-case words of item definitions and styles.
inline constexpr const char* StillFrameEffectWords[] = {"none",   "show",    "hide",    "move",    "mouse",   "resize",
                                                        "rotate", "animate", "texture", "show_pp", "hide_pp", "scroll"};
// The effect of a word in any case; -1 for none.
int32_t stillFrameEffectByWord(std::string_view word);

// The random draws of the mask emission: integers with the C library's rand()
// contract and numbers from 0 to 1. `runs`, when given, fills a span with the
// values that as many calls of `rand` would give, in one go.
struct StillFrameEmissionRandom {
    std::function<int()> rand;
    std::function<float()> unit;
    std::function<void(std::span<int>)> runs = {};

    // The next out.size() integer draws, through `runs` when given.
    void fill(std::span<int> out) const;

    // The game's own generators: gameRand and randomFloat.
    static StillFrameEmissionRandom game();
};

class StillFrameParticles {
public:
    // Answered by the draw hook when nothing is left to draw.
    static constexpr int32_t NothingLeft = -200;

    StillFrameParticles();
    ~StillFrameParticles();
    StillFrameParticles(const StillFrameParticles&) = delete;
    StillFrameParticles& operator=(const StillFrameParticles&) = delete;

    // Runs the effect of particle data `name` (cut to 127 characters, any case)
    // from the item's centre; an empty name stops it and clears the effect
    // sets. False (logged) when the particle cannot be made, initialised or pushed.
    bool setParticle(StillFrameScriptDataItem& item, const char* name);
    // Pauses or resumes the particle; a resume restarts its layers. False without one.
    bool pause(bool paused);
    // Puts the effect of that word in the play set (or the pause set) and out of
    // the other; false (logged) for an unknown word.
    bool setEffect(const StillFrameScriptDataItem& item, const char* word, bool play);
    // The frame of a visible item at its new position: effects play or pause
    // the particle, the mask's emission points are made anew, the particle moves.
    void update(StillFrameScriptDataItem& item, const CurrentTime& time);
    // Asked with the order being drawn: NothingLeft when the particle is below it
    // (or there is none), its order when above; when equal the particle is
    // drawn, `flush` emptying the draw batch first, and NothingLeft answered.
    int32_t draw(int32_t drawnOrder, const CurrentTime& time, const std::function<void()>& flush);
    // The particle goes (popped, released, deleted).
    void release();
    // No particle, no effect sets, the mask's picture cleared.
    void reset();

    // The emission points of the mask for an item: the cells of 2 x 2 pixels
    // whose alpha passes a random test, each jittered, relative to the origin
    // (ox, oy) and the pivot, turned by -angle and scaled to particle units,
    // then shuffled. `points` is emptied first, its storage kept.
    static void buildEmission(std::vector<Vector>& points, const std::function<int32_t(float, float)>& alpha,
                              const StillFrameRect& rect, float ox, float oy, float u, float v, float du, float dv,
                              const StillFrameEmissionRandom& random);
    // The particle's matrix for the item at (x, y) turned by `angle` degrees.
    static Matrix43 particleMatrix(float x, float y, float angle, float ox, float oy);

    Particle* particle() const { return particle_.get(); }

    int32_t order = 0;
    float x = 0.0f;
    float y = 0.0f;
    StillFrameItemImage mask;
    float maskPower = 0.0f;
    uint32_t playEffects = 0;
    uint32_t pauseEffects = 0;
    // Where the emission's random draws come from.
    StillFrameEmissionRandom random;

private:
    std::unique_ptr<Particle> particle_;
};
