#pragma once
// Reading the record that the walking character's and the boat's animators
// share: state and flags, the target record when the flags say there is one,
// the state time, the path object, a direction and the animation control.

#include <cmath>
#include <cstdint>

#include "character/ControllerTarget.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/Vector.h"
#include "model/Model.h"

// Reads into `out` (with its direction field `direction`) for the model
// `owner`; `kind` names the animator in the log. A state outside 0 to
// `lastState`, a target bit with no target in its record, or a non-finite time
// or direction, refuses the record (-1).
template <class Saved>
int readAnimatorRecord(DataStream& stream, Saved& out, Vector& direction, uint32_t targetBit, int32_t lastState,
                       Model& owner, const char* kind)
{
    streamio::Reader in(stream);
    if (!(in.field(out.state) && in.field(out.flags)))
        return in.total();
    if (out.state < 0 || out.state > lastState) {
        engineLog().error("Can't read %s [%s] animator: invalid state %i", kind, owner.name(), out.state);
        return -1;
    }
    int total = in.total();
    if (out.flags & targetBit) {
        if (!streamio::accumulate(total, ControllerTarget::readRecord(stream, out.target)))
            return total;
        if (!out.target) {
            engineLog().error("Can't read %s [%s] animator: the target record holds no target", kind, owner.name());
            return -1;
        }
    }
    streamio::Reader body(stream);
    if (!(body.field(out.stateTime) && body.field(out.pathObject) && body.field(direction)))
        return body.total();
    total += body.total();
    if (!std::isfinite(out.stateTime) || !std::isfinite(direction.x) || !std::isfinite(direction.y) ||
        !std::isfinite(direction.z)) {
        engineLog().error("Can't read %s [%s] animator: invalid values", kind, owner.name());
        return -1;
    }
    out.control.owner = &owner;
    streamio::accumulate(total, out.control.read(stream));
    return total;
}
