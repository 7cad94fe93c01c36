#pragma once
// Cooking a rigit's geometry into the layer's meshes when an actor or cloth is
// made: the points scaled (and raised by the shadow offset) unless the scale is
// exactly one, per-triangle materials for meshes of several surfaces, cooked
// into a stream and made into a mesh of the SDK. Every failure is logged and
// leaves no mesh behind.

#include "core/Vector.h"

class PhysicsScene;
class Q7PhysicsRigit;
namespace platform::physics {
class ClothMesh;
class TriangleMesh;
} // namespace platform::physics

platform::physics::TriangleMesh* cookTriangleMesh(const Q7PhysicsRigit& rigit, PhysicsScene& scene, const Vector& scale,
                                                  const char* modelName);
platform::physics::ClothMesh* cookClothMesh(const Q7PhysicsRigit& rigit, PhysicsScene& scene, const Vector& scale);
