#pragma once
// Where a model's tracked bones look: a point found each frame (a dialog's focus,
// the main character, the nearest model or the controller's eye point), with the
// timers that let a character look at a partner for a while, look away and look
// back.

#include <cstdint>

#include "core/Vector.h"

class CurrentTime;
class DataStream;
class Model;

class LookTarget {
public:
    explicit LookTarget(Model& owner) : owner_(&owner) {}

    // This frame's point: a dialog's focus (no range, no timers), else the head
    // of the main character within 2 units or of the nearest model, through the
    // look and look-away phases.
    void choose(const CurrentTime& time);
    // The point for a tracked bone at world position `bone`: any point while a
    // dialog supplies it; with a negative range the point 100 units in front of
    // the current camera; otherwise the point within `range` outside the
    // look-away phase.
    bool getPoint(Vector& out, const Vector& bone, float range);

    // The saved word, the point, valid and use distance: 22 bytes.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    uint32_t saved = 2;
    Vector point;
    bool valid = false;
    bool useDistance = false;
    float distance = 0.0f;
    double lookTimer = 0.0;
    double lookAwayTimer = 0.0;

private:
    Model* owner_;
};
