/*
 * Empties the collected pointer motion once per call and hands it, by camera mode, to one view,
 * the main character's controller or both. The view kind picks the view; the pointer mode decides
 * separately whether a controller may receive it, so both must agree before the controller gets
 * any.
 */
#include "input/PointerRouting.h"

#include "input/ModelController.h"
#include "input/CharacterViews.h"
#include "input/InputVirtualPointer.h"
#include "input/InputVirtualButton.h"
#include "input/ObserverView.h"

namespace {

enum ViewKind : int32_t { ObserverKind = 2, ControllerKind = 3, FirstPersonKind = 4, PlayerKind = 5, FixedKind = 6 };

} // namespace

void routePointerMotion(PointerMotion& motion, InputServices& services, PointerViews views, const CurrentTime& t)
{
    const int32_t mode = services.effectiveCameraMode();
    const int32_t pointerMode = pointerModeOf(mode);
    const bool toController = pointerMode == 0 || pointerMode == 4;
    if (!motion.active)
        return;
    const float dx = motion.dx;
    const float dy = -motion.dy;
    const float dz = motion.dz;
    // Cleared before the dispatch, so a mode without a receiver drops the motion instead of
    // passing it later to another view as a jump.
    motion.clear();

    const auto controllerGets = [&](bool positionOnly) {
        if (!toController)
            return;
        ModelController* controller = services.mainController();
        if (controller && (!positionOnly || controller->getType() == ModelController::PositionControllerType))
            controller->pointerInput(dx, dy, dz);
    };
    switch (viewKindOf(mode)) {
    case ObserverKind:
        views.observer.turn(dx, dy, t);
        views.observer.zoom(dz, t);
        break;
    case ControllerKind:
        controllerGets(false);
        break;
    case FirstPersonKind:
        views.fps.turn(dx, dy, t);
        controllerGets(false);
        break;
    case PlayerKind:
        // This kind turns no view here and passes the motion to a position controller alone.
        controllerGets(true);
        break;
    case FixedKind:
        views.fixed.turn(dx, dy, t);
        controllerGets(false);
        break;
    default:
        break;
    }
}
