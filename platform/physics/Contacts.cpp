// Contact materials of a pair: friction chosen per point by rest or sliding,
// combined by mode, anisotropic directions, restitution and contact springs.

#include "platform/physics/Contacts.h"

#include <algorithm>

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include "platform/physics/Actor.h"
#include "platform/physics/BulletBridge.h"
#include "platform/physics/Cooking.h"
#include "platform/physics/Scene.h"

namespace platform::physics {

namespace {

// Average is also the fallback for a value outside the named modes. For 0.2 and 0.8, Min gives
// 0.2, Multiply 0.16, Max 0.8 and Average 0.5.
float combineByMode(CombineMode mode, float a, float b)
{
    switch (mode) {
    case CombineMode::Min:
        return std::min(a, b);
    case CombineMode::Multiply:
        return a * b;
    case CombineMode::Max:
        return std::max(a, b);
    case CombineMode::Average:
        break;
    }
    return (a + b) * 0.5f;
}

// The material of an object's shape, or of the triangle on a mesh with per-triangle materials.
const MaterialDesc& materialOfObject(const btCollisionObject* object, int triangle)
{
    // Static because the function returns a reference: the fallback has to outlive the call.
    static const MaterialDesc none;
    Actor* actor = actorOf(object);
    if (!actor)
        return none;
    // The shape's own index stands for objects without a triangle mesh and for contacts that carry
    // no triangle number (negative).
    std::uint16_t index = actor->getShape().getMaterial();
    if (TriangleMesh* mesh = actor->getShape().getTriangleMesh(); mesh && triangle >= 0)
        mesh->triangleMaterial(static_cast<std::uint32_t>(triangle), index);
    // An index the scene does not know falls back to material 0, and to the default descriptor if
    // that is missing too, so callers get a usable reference in every case.
    const MaterialDesc* material = actor->getScene().getMaterial(index);
    if (!material)
        material = actor->getScene().getMaterial(0);
    return material ? *material : none;
}

// The pair's combine mode: the higher of the two wins.
CombineMode frictionModeOf(const MaterialDesc& m0, const MaterialDesc& m1)
{
    // The order of the enumerators is the ranking: renumbering them changes which mode wins.
    return std::max(m0.frictionCombineMode, m1.frictionCombineMode);
}

// The V coefficients apply only across the direction of an anisotropic material. An isotropic
// partner gives the same value both ways, so mixed pairs can be combined per direction.
float frictionOf(const MaterialDesc& m, bool resting, bool across)
{
    if (across && (m.flags & materialflag::Anisotropic))
        return resting ? m.staticFrictionV : m.dynamicFrictionV;
    return resting ? m.staticFriction : m.dynamicFriction;
}

btVector3 pointVelocity(const btCollisionObject* object, const btVector3& point)
{
    // Anything that is not a rigid body counts as still. Bullet wants the point as an offset from
    // the centre of mass, hence the subtraction.
    const btRigidBody* body = btRigidBody::upcast(object);
    return body ? body->getVelocityInLocalPoint(point - body->getCenterOfMassPosition()) : btVector3(0, 0, 0);
}

}  // namespace

// Sets up a contact point when Bullet adds it. Restitution and the spring values stay as set here,
// while friction is chosen again before each solve by chooseFrictions.
bool onContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* wrapper0, int part0, int index0,
                    const btCollisionObjectWrapper* wrapper1, int part1, int index1)
{
    // Contacts on a mesh's inner edges take the faces' normals, so bodies neither bump nor drift there.
    auto onMesh = [](const btCollisionObjectWrapper* w) {
        // Asks the collision object for its shape, since the wrapper of a mesh contact holds the
        // single triangle being tested.
        return w->getCollisionObject()->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
    };
    // The mesh side goes first, with its own part and triangle numbers. If both are meshes, only
    // the second object's edges are adjusted.
    if (onMesh(wrapper1))
        btAdjustInternalEdgeContacts(point, wrapper1, wrapper0, part1, index1);
    else if (onMesh(wrapper0))
        btAdjustInternalEdgeContacts(point, wrapper0, wrapper1, part0, index0);
    const MaterialDesc& m0 = materialOfObject(wrapper0->getCollisionObject(), index0);
    const MaterialDesc& m1 = materialOfObject(wrapper1->getCollisionObject(), index1);
    // A starting value from the dynamic coefficients; chooseFrictions replaces it unless neither
    // object has an actor.
    point.m_combinedFriction = combineByMode(frictionModeOf(m0, m1), m0.dynamicFriction, m1.dynamicFriction);
    point.m_combinedRestitution =
        combineByMode(std::max(m0.restitutionCombineMode, m1.restitutionCombineMode), m0.restitution, m1.restitution);
    // A spring surface makes the contact a spring and damper; two springs share the load.
    const bool spring0 = (m0.flags & materialflag::SpringContact) && m0.spring.spring > 0;
    // A flagged material with a zero spring does not count as one, which also keeps the divisor
    // below above zero.
    const bool spring1 = (m1.flags & materialflag::SpringContact) && m1.spring.spring > 0;
    if (spring0 || spring1) {
        // With a single spring, a and b are both that material's.
        const MaterialSpring& a = spring0 ? m0.spring : m1.spring;
        const MaterialSpring& b = spring1 ? m1.spring : m0.spring;
        // Two springs act in series: 300 and 600 give 180000 / 900 = 200, softer than either.
        // Their dampers are averaged.
        point.m_combinedContactStiffness1 = spring0 && spring1 ? a.spring * b.spring / (a.spring + b.spring) : a.spring;
        point.m_combinedContactDamping1 = spring0 && spring1 ? (a.damper + b.damper) * 0.5f : a.damper;
        // Without this flag the solver ignores the stiffness and damping stored in the point.
        point.m_contactPointFlags |= BT_CONTACT_FLAG_CONTACT_STIFFNESS_DAMPING;
    }
    return true;
}

// Runs for every manifold before each solve, because a point that lives over several steps can go
// from resting to sliding. Points needing two coefficients are listed in anisotropic_ for the
// setup stage.
void ContactSolver::chooseFrictions(btPersistentManifold& manifold)
{
    const btCollisionObject* object0 = manifold.getBody0();
    const btCollisionObject* object1 = manifold.getBody1();
    if (!actorOf(object0) && !actorOf(object1))
        return;
    for (int i = 0; i < manifold.getNumContacts(); ++i) {
        btManifoldPoint& p = manifold.getContactPoint(i);
        const MaterialDesc& m0 = materialOfObject(object0, p.m_index0);
        const MaterialDesc& m1 = materialOfObject(object1, p.m_index1);
        const CombineMode mode = frictionModeOf(m0, m1);
        const btVector3& n = p.m_normalWorldOnB;
        // Relative velocity of the two surfaces at the point; taking away its part along the
        // normal leaves the sliding speed.
        btVector3 slip = pointVelocity(object0, p.getPositionWorldOnA()) - pointVelocity(object1, p.getPositionWorldOnB());
        slip -= n * n.dot(slip);
        // Squares are compared to save a root: 0.04 gives 0.0016, below 0.0025, so it rests; 0.06
        // gives 0.0036 and slides.
        const bool resting = slip.length2() < RestingContactSpeed * RestingContactSpeed;
        // When both materials are anisotropic, the first object's direction is used.
        const MaterialDesc* anisotropic = (m0.flags & materialflag::Anisotropic) ? &m0 : (m1.flags & materialflag::Anisotropic) ? &m1 : nullptr;
        btVector3 along(0, 0, 0);
        if (anisotropic) {
            const btCollisionObject* owner = anisotropic == &m0 ? object0 : object1;
            // The direction is given in the owner's frame, so it turns with the object before
            // being flattened into the contact plane.
            along = owner->getWorldTransform().getBasis() * toBt(anisotropic->dirOfAnisotropy);
            along -= n * n.dot(along);
        }
        // Taken without an anisotropic material, and also when its direction points almost along
        // the normal and leaves nothing in the plane.
        if (along.length2() < 1e-8f) {
            p.m_combinedFriction = combineByMode(mode, frictionOf(m0, resting, false), frictionOf(m1, resting, false));
            // The point may carry the flag from an earlier step, so it has to be cleared here.
            p.m_contactPointFlags &= ~BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
            continue;
        }
        along.normalize();
        const float alongU = combineByMode(mode, frictionOf(m0, resting, false), frictionOf(m1, resting, false));
        const float alongV = combineByMode(mode, frictionOf(m0, resting, true), frictionOf(m1, resting, true));
        p.m_lateralFrictionDir1 = along;
        p.m_lateralFrictionDir2 = n.cross(along).normalized();
        // Marks the two directions as supplied. Bullet keeps them only when the solver mode
        // enables friction direction caching; otherwise it picks its own.
        p.m_contactPointFlags |= BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
        // The point has room for one coefficient, so it holds the larger until
        // solveGroupCacheFriendlySetup gives each row its own.
        p.m_combinedFriction = std::max(alongU, alongV);
        anisotropic_.push_back({&p, alongU, alongV});
    }
}

btScalar ContactSolver::solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                                   btTypedConstraint** constraints, int numConstraints, const btContactSolverInfo& info,
                                   btIDebugDraw* debugDrawer, btDispatcher* dispatcher)
{
    // The entries point into manifolds of the previous solve, so they must go first. The list has
    // to be complete before the base call, which runs the setup override below.
    anisotropic_.clear();
    for (int i = 0; i < numManifolds; ++i)
        chooseFrictions(*manifolds[i]);
    return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info,
                                                           debugDrawer, dispatcher);
}

btScalar ContactSolver::solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                                     int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                                     const btContactSolverInfo& info, btIDebugDraw* debugDrawer)
{
    // The base call builds the friction rows, so the coefficients can be changed only after it.
    const btScalar result = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
        bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
    if (anisotropic_.empty())
        return result;
    // Each friction row of an anisotropic point takes the coefficient of its direction.
    for (int i = 0; i < m_tmpSolverContactFrictionConstraintPool.size(); ++i) {
        // A friction row leads to its contact row through m_frictionIndex, and that row leads to
        // the manifold point, matched by address with the entries of chooseFrictions.
        btSolverConstraint& row = m_tmpSolverContactFrictionConstraintPool[i];
        const btSolverConstraint& contact = m_tmpSolverContactConstraintPool[row.m_frictionIndex];
        const auto* point = static_cast<const btManifoldPoint*>(contact.m_originalContactPoint);
        auto found = std::find_if(anisotropic_.begin(), anisotropic_.end(), [&](const AnisotropicPoint& a) { return a.point == point; });
        if (found == anisotropic_.end())
            continue;
        // A row's direction is kept on the side that moves: a static side's is zero.
        const btVector3& direction = row.m_contactNormal1.isZero() ? row.m_contactNormal2 : row.m_contactNormal1;
        // With the supplied directions, the row lies along U or V, so the dot product is close to
        // 1, -1 or 0. The absolute value is needed because the second body's side holds the
        // direction negated.
        const bool alongU = std::abs(direction.dot(point->m_lateralFrictionDir1)) > 0.5f;
        row.m_friction = alongU ? found->alongU : found->alongV;
    }
    return result;
}

}  // namespace platform::physics
