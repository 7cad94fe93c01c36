#pragma once
// Contact materials: the scene's contact-added callback (restitution, the
// contact spring, smoothing on mesh edges) and the solver that, before each
// solve, gives every contact point the static or dynamic friction of its
// pair by whether the point is at rest, combined as the pair's materials say,
// and anisotropic friction its two directions. Only the layer's own sources
// include it.

#include <vector>

#include <btBulletDynamicsCommon.h>

namespace platform::physics {

// Tangential speed below which a contact counts as at rest (static friction).
constexpr float RestingContactSpeed = 0.05f;

bool onContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* wrapper0, int part0, int index0,
                    const btCollisionObjectWrapper* wrapper1, int part1, int index1);

class ContactSolver final : public btSequentialImpulseConstraintSolver {
public:
    btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                        btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info, btIDebugDraw* debugDrawer,
                        btDispatcher* dispatcher) override;

protected:
    btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                                          btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info,
                                          btIDebugDraw* debugDrawer) override;

private:
    // A point whose two friction directions carry their own coefficients.
    struct AnisotropicPoint {
        const btManifoldPoint* point;
        float alongU;
        float alongV;
    };
    void chooseFrictions(btPersistentManifold& manifold);

    std::vector<AnisotropicPoint> anisotropic_;
};

}  // namespace platform::physics
