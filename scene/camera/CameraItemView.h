#pragma once
// The view of one camera item: its position word, target and rotation centre
// resolved in the current scene, then its modifiers (rotation about the centre,
// twist, pan, zoom, field of view, look-at, random shakes); and the blend of two
// items that share a cross-fade.

#include "core/Matrix43.h"

struct CameraItem;

namespace cameraitem {

// Computes the item's rotation and position from the sequence's base view and
// the view the word "head" reads; false (logged) when a pose, target or trace
// line is missing, leaving the item's previous view.
bool compute(CameraItem& item, const Matrix43& base, const Matrix43& head);
// Item `second` over item `first` with weight w (1 gives `second`): the view into
// `out` and the zoom (field-of-view factor) into `outZoom`; false when a centre
// cannot be resolved.
bool blendPair(const CameraItem& first, const CameraItem& second, float w, Matrix43& out, float& outZoom);

} // namespace cameraitem
