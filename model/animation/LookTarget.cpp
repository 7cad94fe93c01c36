/*
 * Picks a world point for a model to look at and hands it to the bones that ask for it. choose
 * sets the point and runs the timers; getPoint then answers for one bone and stores that bone's
 * distance, from which the next choose works out how long looks and breaks last. A negative
 * lookTimer means looking away, 0 means a new look is due. The timers and the distance are not
 * part of the saved record.
 */
#include "model/animation/LookTarget.h"

#include <algorithm>

#include "core/GameCore.h"
#include "core/Random.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "model/Model.h"
#include "model/ModelScene.h"

namespace {

// One field list serves both directions, so reading keeps the order of writing; the chain stops at
// the first field that fails.
template <class Fields, class Target>
bool savedFields(Fields& io, Target& target)
{
    return io.field(target.saved) && io.field(target.point) && io.flag(target.valid) && io.flag(target.useDistance);
}

constexpr const char* HeadBone = "bip01 head";

Vector placeOf(GameObject& object)
{
    Matrix43 world = Matrix43::identity();
    object.worldMatrix(world);
    return world.translation();
}

} // namespace

void LookTarget::choose(const CurrentTime& time)
{
    valid = false;
    useDistance = true;
    GameCore& game = GameCore::instance();
    if (game.isDialogPlaying()) {
        useDistance = false;
        Matrix43 focus = owner_->world;
        // The dialog says where this model looks.
        if (game.findFocusTarget(focus, true, owner_->handle())) {
            point = focus.translation();
            valid = true;
        }
        lookTimer = 0.0;
        return;
    }
    // The main character when it is near, else the scene's nearest model.
    GameObject* candidate = nullptr;
    ObjectHandle main;
    if (owner_->scene() && game.getMainCharacter(main))
        candidate = main.get();
    const float mainDistance = candidate ? (placeOf(*candidate) - placeOf(*owner_)).length() : 1000.0f;
    if (!candidate || candidate == owner_ || mainDistance > 2.0f)
        candidate = owner_->scene() ? owner_->scene()->findNearestModel(*owner_).get() : nullptr;
    // Nearer than 1.5 the timer restarts on every call, which ends a look-away phase at once.
    if (distance < 1.5f)
        lookTimer = 0.0;
    if (candidate == owner_)
        candidate = nullptr;
    if (candidate) {
        const double delta = time.game.delta;
        // Near partners get longer looks and shorter breaks: at 1.5 a returning look lasts 6 to 7
        // and a break 3.375 to 5.375; at 20 they last 1.375 to 2.375 and 8 to 10.
        const float s = std::clamp(distance, 1.5f, 20.0f);
        if (lookTimer < 0.0) {
            lookAwayTimer -= delta;
            if (lookAwayTimer <= 0.0)
                lookTimer = randomInRange(7.5f / s + 1.0f, 7.5f / s + 2.0f);
        } else {
            if (lookTimer == 0.0)
                lookTimer = 5.0 + 3.0 * randomFloat();
            lookTimer -= delta;
            if (lookTimer <= 0.0) {
                lookTimer = -1.0;
                lookAwayTimer = randomInRange(0.25f * s + 3.0f, 0.25f * s + 5.0f);
            }
        }
        const int32_t head = candidate->findBone(HeadBone);
        Matrix43 place;
        if (head >= 0 && candidate->boneWorldMatrix(place, head)) {
            point = place.translation();
            valid = true;
        }
    }
}

bool LookTarget::getPoint(Vector& out, const Vector& bone, float range)
{
    if (!valid)
        return false;
    if (!useDistance) {
        out = point;
        return true;
    }
    if (range < 0.0f) {
        Matrix43 camera;
        if (!GameCore::instance().currentCameraMatrix(camera))
            return false;
        out = camera.translation() - camera.axis(2) * 100.0f;
        return true;
    }
    // Stored ahead of the range test, so choose also learns the distance of a refused bone; the
    // last bone asked wins.
    distance = (point - bone).length();
    if (range == 0.0f || range < distance || lookTimer < 0.0)
        return false;
    out = point;
    return true;
}

int LookTarget::write(DataStream& stream) const
{
    streamio::Writer out(stream);
    savedFields(out, *this);
    return out.total();
}

int LookTarget::read(DataStream& stream)
{
    streamio::Reader in(stream);
    savedFields(in, *this);
    return in.total();
}
