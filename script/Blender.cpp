/*
 * Computes a fade envelope from elapsed game time. setStart and setFinish turn times and levels
 * into two ramps, run resets the clock, and update then picks the ramp in force and writes the
 * value. The falling ramp keeps its levels as 1 − level, so each use converts them. Setting a
 * start clears the end, so a finish has to be set after the start.
 */
#include "script/Blender.h"

#include <cmath>

#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/Time.h"

bool BlenderFade::set(float coefficient, float fromLevel, float toLevel, float blend)
{
    from = fromLevel;
    to = toLevel;
    // A blend of 2 seconds gives a rate of 0.5. Zero would divide by zero, so −1 marks the instant
    // step, which update tests for by sign.
    rate = blend == 0.0f ? -1.0 : 1.0 / blend;
    // Zero passes this test, so callers replace it through useDefaultCoefficient before the
    // division below.
    if (coefficient < 0.0f || coefficient > MaxCoefficient) {
        exponent = 1.0f;
        return engineLog().error(
            "Try to set invalid BlenderFade function coefficient support only [0..0.2..1..20]. Down to 1.");
    }
    exponent = 1.0f / coefficient;
    return true;
}

double BlenderFade::shape(double h) const
{
    if (exponent == 1.0f)
        return h;
    // Maps progress to −1..1 and bends both halves symmetrically about the middle. With exponent
    // 0.5, h = 0.75 gives s = 0.5 and a result near 0.854; h = 0.25 gives about 0.146. The halves
    // are split because a fractional power of a negative number is not a real number.
    const auto s = static_cast<float>(2.0 * h - 1.0);
    if (s > 0.0f)
        return (std::pow(s, exponent) + 1.0f) / 2.0f;
    return (1.0f - std::pow(-s, exponent)) / 2.0f;
}

void BlenderHeader::useDefaultCoefficient()
{
    if (coefficient == 0.0f)
        coefficient = 1.0f;
}

bool BlenderHeader::setStart(double time, double blend)
{
    useDefaultCoefficient();
    start = time;
    if (time < 0.0)
        return engineLog().error("BlenderHeader: start must be more than 0");
    if (blend < 0.0)
        return engineLog().error("BlenderHeader: start blend must be positive or zero");
    const float level = running ? value : low;
    if (!fadeIn.set(coefficient, level, high, static_cast<float>(blend)))
        return false;
    // Prepares the fall as the mirror of the rise: high 0.8 and level 0.2 are stored as 0.2 and
    // 0.8.
    fadeOut.from = 1.0f - high;
    fadeOut.to = 1.0f - level;
    end = -1.0;
    return true;
}

bool BlenderHeader::setFinish(double time, double blend)
{
    useDefaultCoefficient();
    // Called with time 2 at elapsed 5, a running envelope begins its fall at 7.
    end = running ? time + elapsed : time;
    if (end < 0.0)
        return engineLog().error("BlenderHeader: end must be more than 0");
    if (blend < 0.0)
        return engineLog().error("BlenderHeader: end blend must be positive or zero");
    const float level = running ? value : high;
    if (!fadeOut.set(coefficient, 1.0f - level, 1.0f - low, static_cast<float>(blend)))
        return false;
    fadeIn.from = low;
    fadeIn.to = level;
    // Without a start, update holds the current level until the end instead of replaying the rise.
    if (running)
        start = -1.0;
    return true;
}

bool BlenderHeader::run()
{
    if (running && value != 0.0f)
        return false;
    elapsed = 0.0;
    running = true;
    value = 0.0f;
    return true;
}

void BlenderHeader::stop()
{
    running = false;
    value = 0.0f;
}

void BlenderHeader::restart()
{
    elapsed = 0.0;
    if (value != 0.0f && running)
        low = value;
    running = true;
}

bool BlenderHeader::update(const CurrentTime& time)
{
    if (!running)
        return true;
    elapsed += time.game.delta;
    const double now = elapsed;
    if (now < start) {
        value = 0.0f;
        return true;
    }
    if (end >= 0.0) {
        if (now >= end && value != 0.0f) {
            // The fall ends once its ramp is complete. An update landing exactly on
            // the end completes it too: a fall to 0 must not read as "not falling"
            // at the next update and jump back to the rising ramp.
            if (now >= end + 1.0 / fadeOut.rate)
                running = false;
            // An instant fall counts as complete at once; otherwise progress is the time since the
            // end times the rate.
            const double h = fadeOut.rate < 0.0 ? 1.0 : (now - end) * fadeOut.rate;
            if (h < 0.0)
                value = 1.0f - fadeOut.from;
            else if (h > 1.0)
                value = 1.0f - fadeOut.to;
            else {
                const double shaped = fadeOut.shape(h);
                // Blends the stored levels and converts back: from 0.2, to 0.8 and shaped 0.5 give
                // 1 − 0.5 = 0.5.
                value = static_cast<float>(1.0 - (fadeOut.to * shaped + (1.0 - shaped) * fadeOut.from));
            }
            return true;
        }
        if (start < 0.0) {
            value = 1.0f - fadeOut.from;
            return true;
        }
    }
    const double h = fadeIn.rate < 0.0 ? 1.0 : (now - start) * fadeIn.rate;
    if (h < 0.0)
        value = fadeIn.from;
    else if (h > 1.0)
        value = fadeIn.to;
    else {
        const double shaped = fadeIn.shape(h);
        value = static_cast<float>(fadeIn.to * shaped + (1.0 - shaped) * fadeIn.from);
    }
    return true;
}

// Fields go out one by one without padding: 40 bytes of ramps, 5 for value and flag, 24 of times
// and 12 of levels make StoredSize, 81.
int BlenderHeader::write(DataStream& stream) const
{
    const auto runningByte = static_cast<uint8_t>(running ? 1 : 0);
    return streamio::writeAll(stream, fadeIn.rate, fadeIn.exponent, fadeIn.from, fadeIn.to, fadeOut.rate,
                                  fadeOut.exponent, fadeOut.from, fadeOut.to, value, runningByte, start, end,
                                  elapsed, low, high, coefficient);
}

int BlenderHeader::read(DataStream& stream)
{
    // Starts from the current state, so a read that fails before this byte leaves running
    // unchanged.
    uint8_t runningByte = running ? 1 : 0;
    const int result = streamio::readAll(stream, fadeIn.rate, fadeIn.exponent, fadeIn.from, fadeIn.to,
                                             fadeOut.rate, fadeOut.exponent, fadeOut.from, fadeOut.to, value,
                                             runningByte, start, end, elapsed, low, high, coefficient);
    running = runningByte != 0;
    return result;
}
