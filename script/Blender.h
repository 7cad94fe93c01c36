#pragma once
// A fade envelope: a value that rises from `low` to `high` over a blend time after
// a start time and falls back after a finish time, each ramp shaped by an S-curve.
// Owners read `value` every frame after `update`. A fresh envelope is all zeros.

#include <cstdint>

class CurrentTime;
class DataStream;

// One ramp.
struct BlenderFade {
    double rate = 0.0;       // 1 / blend time in seconds; −1 for an instant step
    float exponent = 0.0f;   // 1 / coefficient
    float from = 0.0f;
    float to = 0.0f;

    static constexpr float MaxCoefficient = 20.0f;

    // False, with a linear ramp, for a coefficient outside 0..20.
    bool set(float coefficient, float fromLevel, float toLevel, float blend);
    // Shapes a linear progress h (0 to 1) with the exponent.
    double shape(double h) const;
};

struct BlenderHeader {
    float value = 0.0f;  // current output; 0 while idle or before the start
    bool running = false;
    BlenderFade fadeIn;
    BlenderFade fadeOut;  // levels stored as 1 − level
    double start = 0.0;    // elapsed time the rise begins at; −1 = none
    double end = 0.0;      // elapsed time the fall begins at; −1 = none
    double elapsed = 0.0;  // game time since run
    float low = 0.0f;
    float high = 0.0f;
    float coefficient = 0.0f;  // curve shape of both ramps, 0..20; 0 counts as 1

    static constexpr int StoredSize = 81;

    // The rise from the current level to `high`, `blend` seconds long from `time`.
    bool setStart(double time, double blend);
    // The fall from the current level to `low`, `blend` seconds long from `time`
    // (taken relative to now while running).
    bool setFinish(double time, double blend);
    // False, changing nothing, while already running with a value.
    bool run();
    void stop();
    bool isEnabled() const { return value != 0.0f && running; }
    // Starts the envelope again from now, continuing from the current value.
    void restart();
    // Advances by the game clock's delta and sets `value`.
    bool update(const CurrentTime& time);

    int write(DataStream& stream) const;
    int read(DataStream& stream);

private:
    void useDefaultCoefficient();
};
