#pragma once
// Small routines on placements that the model code shares: handedness, row
// scaling, blending two placements and the change test of world matrices.

#include "core/Matrix43.h"

// True when the determinant of the 3×3 part, row 2 · (row 0 × row 1), is
// positive; a mirrored placement is not right-handed.
bool isRightHanded(const Matrix43& m);

// Row i multiplied by component i of `v`; the translation is kept.
Matrix43 scaleRows(const Matrix43& m, const Vector& v);

// Each axis row: the length (1 − t)·|aᵢ| + t·|bᵢ| along the direction of
// (1 − t)·aᵢ + t·bᵢ (a zero row where that blend is zero); the translation
// blended linearly.
Matrix43 interpolate(const Matrix43& a, const Matrix43& b, float t);

// True when each of the twelve components differs by at most `tolerance`.
bool nearlyEqual(const Matrix43& a, const Matrix43& b, float tolerance);
