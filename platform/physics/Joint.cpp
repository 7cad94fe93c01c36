// Joints: frames from anchors, axes and normals; the six-degree constraint set
// up per type; distance and pulley as one-row constraints of our own.

#include "platform/physics/Joint.h"

#include <algorithm>
#include <cmath>

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include "platform/physics/Actor.h"
#include "platform/physics/BulletBridge.h"
#include "platform/physics/Scene.h"

namespace platform::physics {

namespace {

// Builds a Bullet constraint from a joint descriptor and ties its life to a Joint. Joint::create
// checks the descriptor, picks the distance, pulley or six-degree constraint and hands it to the
// Joint, whose constructor adds it to the scene's world and whose destructor takes it out again.
// During a step Bullet asks the one-row constraints for their row count and then for the rows;
// both answers come from evaluate, which works from the bodies' present poses. After the step
// project pulls back a child body that drifted. Once an actor of the joint is released the
// constraint is gone, and the joint counts as broken.
constexpr float Unlimited = FLT_MAX;
// Motor targets beyond this are "as fast as the force allows".
constexpr float MaxMotorSpeed = 1e6f;


// Expects a unit axis. btPlaneSpace1 yields two directions square to it and the first is enough
// here: the axis (1, 0, 0) gives (0, 1, 0).
btVector3 perpendicular(const btVector3& axis)
{
    btVector3 p;
    btVector3 q;
    btPlaneSpace1(axis, p, q);
    return p;
}

// X along the axis, Y along the normal made perpendicular to it.
btTransform frameOf(Vec3 anchor, Vec3 axis, Vec3 normal)
{
    btVector3 x = toBt(axis);
    // An axis too short to normalise falls back to Z, so the frame is a proper rotation for zero
    // input too.
    x = x.length2() > 1e-12f ? x.normalized() : btVector3(0, 0, 1);
    btVector3 y = toBt(normal);
    // Takes out the part of the normal that runs along the axis: with x = (0, 0, 1) the normal (1,
    // 0, 1) becomes (1, 0, 0).
    y -= x * x.dot(y);
    // A normal parallel to the axis leaves nothing after the subtraction, so some perpendicular
    // has to stand in for it.
    y = y.length2() > 1e-12f ? y.normalized() : perpendicular(x);
    btVector3 z = x.cross(y);
    // The matrix constructor reads row by row, so the three axes land in the columns; written as
    // rows they would give the inverse rotation.
    btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, toBt(anchor));
}

// The local point is measured from the body's centre of mass, in the body's axes.
btVector3 worldPoint(const btRigidBody& body, Vec3 local) { return body.getCenterOfMassTransform() * toBt(local); }

// A constraint of up to three rows, each a scalar C of the two bodies with
// its direction on each body. Subclasses give the rows of the moment.
class RowConstraint : public btTypedConstraint {
public:
    RowConstraint(btRigidBody& a, btRigidBody& b) : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b) {}

    // The solver reserves this many rows before it calls getInfo2, so evaluate has to choose the
    // same rows in both calls. Zero rows is a normal answer and means the joint does nothing in
    // this step.
    void getInfo1(btConstraintInfo1* info) override
    {
        // Which rows act does not depend on the step; any step will do here.
        Rows rows;
        evaluate(rows, 1.0f / 80.0f);
        info->m_numConstraintRows = rows.count;
        info->nub = 6 - rows.count;
    }

    void getInfo2(btConstraintInfo2* info) override
    {
        Rows rows;
        evaluate(rows, 1.0f / info->fps);
        for (int r = 0; r < rows.count; ++r) {
            const Row& row = rows.row[r];
            // rowskip is the distance in scalars between the same field of two successive rows in
            // the solver's arrays.
            const int at = r * info->rowskip;
            for (int k = 0; k < 3; ++k) {
                // The solver drives the Jacobian times the velocities towards the row's target.
                // The minus signs make that product -dC/dt, so a positive error shrinks C. With
                // fps 60, erp 0.2 and an error of 0.1 the target is 1.2 per second, which closes
                // 0.02 in the step.
                info->m_J1linearAxis[at + k] = -row.dirA[k];
                // The anchor's speed along the direction gains spin · (arm × direction) from the
                // body's rotation, hence the cross product in this order.
                info->m_J1angularAxis[at + k] = -row.armA.cross(row.dirA)[k];
                info->m_J2linearAxis[at + k] = -row.dirB[k];
                info->m_J2angularAxis[at + k] = -row.armB.cross(row.dirB)[k];
            }
            // Hard rows close a share of their error per step; soft and motor rows carry their own target.
            info->m_constraintError[at] = row.soft ? row.target : info->fps * info->erp * row.target;
            info->cfm[at] = row.cfm;
            info->m_lowerLimit[at] = row.low;
            info->m_upperLimit[at] = row.high;
        }
    }

    // The base class demands both accessors. These constraints take their numbers from the
    // descriptor alone, so a write is ignored and a read gives 0.
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

protected:
    // dirA, dirB: how each anchor moving along them grows C; arms from the
    // centres of mass. The solver drives -dC/dt towards the target within the
    // impulse limits.
    struct Row {
        btVector3 dirA{0, 0, 0};
        btVector3 dirB{0, 0, 0};
        btVector3 armA{0, 0, 0};
        btVector3 armB{0, 0, 0};
        float target = 0.0f;  // hard rows: the error; soft rows: a velocity
        bool soft = false;
        float cfm = 0.0f;
        // The default range of 0 to infinity makes a row one-sided: it can reduce C but never push
        // it up.
        float low = 0.0f;
        float high = SIMD_INFINITY;
    };
    struct Rows {
        Row row[3];
        int count = 0;
        // Does not check the bound of three. The subclasses here add at most two rows: one for the
        // limit or rope and one for the spring or motor.
        Row& add() { return row[count++]; }
    };
    // Fills the rows from the current poses and velocities. The step may change a row's numbers
    // but not which rows are added, as getInfo1 passes a step of its own.
    virtual void evaluate(Rows& rows, float step) const = 0;

    // How much -dC/dt changes per unit impulse along the row.
    float inverseMass(const Row& row) const
    {
        // One body's share: inverse mass times the squared direction length, plus the turning
        // part. A mass of 2 pushed through its centre along a unit direction gives 0.5, and a
        // direction twice as long counts four times.
        auto part = [](const btRigidBody& body, const btVector3& arm, const btVector3& dir) {
            btVector3 angular = arm.cross(dir);
            return body.getInvMass() * dir.length2() + angular.dot(body.getInvInertiaTensorWorld() * angular);
        };
        return part(getRigidBodyA(), row.armA, row.dirA) + part(getRigidBodyB(), row.armB, row.dirB);
    }

    // A spring of stiffness k and damping c on C - rest, integrated implicitly
    // over the step so that any stiffness stays stable: the row applies exactly
    // the spring's impulse of this step.
    void makeSpring(Row& row, float error, float rate, const SpringDesc& spring, float step) const
    {
        // The row's directions and arms must be set before this, since inverseMass reads them.
        const float mass = inverseMass(row);
        // Solves impulse = step * (k * (error + step * v) + c * v), where v = rate - mass *
        // impulse is the rate after the impulse. With k = 1e6, no damping, error 0.1, rate 0, mass
        // 1 and step 0.01 this is 1000 / 101 = 9.9, which closes 0.099 of the 0.1; an explicit
        // spring would apply 1000 and overshoot wildly.
        const float impulse = step * (spring.spring * error + (spring.damper + step * spring.spring) * rate) /
                              (1.0f + mass * step * (spring.damper + step * spring.spring));
        row.soft = true;
        // Equal bounds pin the row to this impulse whatever the solver works out, so the target
        // can stay 0. The impulse is negative when the spring has to push outwards.
        row.low = impulse;
        row.high = impulse;
    }
};

// Keeps the anchors' distance within [minimum, maximum] (each bound only when
// enabled); a spring pulls it towards its target in between.
class DistanceConstraint final : public RowConstraint {
public:
    DistanceConstraint(btRigidBody& a, btRigidBody& b, const JointDesc& desc) : RowConstraint(a, b), desc_(desc) {}

private:
    void evaluate(Rows& rows, float step) const override
    {
        btVector3 pa = worldPoint(getRigidBodyA(), desc_.localAnchor[0]);
        btVector3 pb = worldPoint(getRigidBodyB(), desc_.localAnchor[1]);
        btVector3 delta = pb - pa;
        btScalar d = delta.length();
        // Coinciding anchors give no direction to act along, so both the limit and the spring rest
        // until the anchors part.
        if (d < 1e-6f)
            return;
        btVector3 n = delta / d;
        // Sign 1 makes C grow with the distance, so the row pulls the anchors together; sign -1
        // turns it round and the row pushes them apart.
        auto along = [&](Row& row, float sign) {
            row.armA = pa - getRigidBodyA().getCenterOfMassPosition();
            row.armB = pb - getRigidBodyB().getCenterOfMassPosition();
            row.dirA = -n * sign;
            row.dirB = n * sign;
        };
        // A bound gets a row only once it is passed, so at most one of the two acts. With a
        // maximum of 5 and a distance of 5.2 the error is 0.2.
        if ((desc_.flags & distanceflag::MaxDistanceEnabled) && d > desc_.maxDistance) {
            Row& row = rows.add();
            along(row, 1.0f);
            row.target = d - desc_.maxDistance;
        } else if ((desc_.flags & distanceflag::MinDistanceEnabled) && d < desc_.minDistance) {
            Row& row = rows.add();
            along(row, -1.0f);
            row.target = desc_.minDistance - d;
        }
        if (desc_.flags & distanceflag::SpringEnabled) {
            Row& row = rows.add();
            along(row, 1.0f);
            const btVector3 va = getRigidBodyA().getVelocityInLocalPoint(row.armA);
            const btVector3 vb = getRigidBodyB().getVelocityInLocalPoint(row.armB);
            // The rate is how fast the anchors part, positive when they move away from each other.
            // The spring's row stands beside a limit row, so both can act in one step.
            makeSpring(row, d - desc_.spring.targetValue, n.dot(vb - va), desc_.spring, step);
        }
    }

    JointDesc desc_;
};

// Rope over two fixed pulley points: |a - p0| + ratio |b - p1| stays at most
// the distance (exactly it when rigid). The motor reels in the rope on body
// b's side at the target velocity, within its force.
class PulleyConstraint final : public RowConstraint {
public:
    PulleyConstraint(btRigidBody& a, btRigidBody& b, const JointDesc& desc) : RowConstraint(a, b), desc_(desc) {}

private:
    void evaluate(Rows& rows, float step) const override
    {
        btVector3 pa = worldPoint(getRigidBodyA(), desc_.localAnchor[0]);
        btVector3 pb = worldPoint(getRigidBodyB(), desc_.localAnchor[1]);
        btVector3 da = pa - toBt(desc_.pulley[0]);
        btVector3 db = pb - toBt(desc_.pulley[1]);
        btScalar la = da.length();
        btScalar lb = db.length();
        // A side of no length has no rope direction; the rope row and the motor row are both left
        // out then.
        if (la < 1e-6f || lb < 1e-6f)
            return;
        const btVector3 armA = pa - getRigidBodyA().getCenterOfMassPosition();
        const btVector3 armB = pb - getRigidBodyB().getCenterOfMassPosition();
        // With 3 on body a's side, 2 on body b's side, a ratio of 2 and a distance of 6 the error
        // is 3 + 4 - 6 = 1. An error of 0 or less is a slack rope, which only a rigid pulley acts
        // on.
        const float error = la + desc_.ratio * lb - desc_.distance;
        const bool rigid = desc_.flags & pulleyflag::IsRigid;
        if (rigid || error > 0.0f) {
            Row& row = rows.add();
            row.target = error;
            row.dirA = da / la;
            // Scaling by the ratio makes body b feel ratio times the rope's impulse on body a, as
            // C grows that much faster with b's side.
            row.dirB = db / lb * desc_.ratio;
            row.armA = armA;
            row.armB = armB;
            // Without a lower bound the row can also push, which holds the rope at exactly its
            // length.
            if (rigid)
                row.low = -SIMD_INFINITY;
        }
        if (desc_.flags & pulleyflag::MotorEnabled) {
            Row& row = rows.add();
            // dirA stays zero, so the motor moves body b only; the rope row passes the effect on
            // to body a.
            row.dirB = db / lb * desc_.ratio;
            row.armA = armA;
            row.armB = armB;
            row.soft = true;
            // An unset target is FLT_MAX; the clamp brings it to 1e6 so that the solver's
            // arithmetic does not overflow.
            row.target = std::clamp(desc_.motor.velTarget, -MaxMotorSpeed, MaxMotorSpeed);
            // The solver limits impulses, not forces: a force of 600 over a step of 1/60 allows
            // 10.
            const float impulse = desc_.motor.maxForce * step;
            // A free-spinning motor only drives, it never brakes.
            row.low = desc_.motor.freeSpin && desc_.motor.velTarget > 0 ? 0.0f : -impulse;
            // With a target of exactly 0 neither free-spin case applies, and the motor holds the
            // rope in both directions.
            row.high = desc_.motor.freeSpin && desc_.motor.velTarget < 0 ? 0.0f : impulse;
        }
    }

    JointDesc desc_;
};

// Bullet numbers the linear axes 0 to 2 and the angular ones 3 to 5; callers pass the angular axis
// as 0 to 2.
void setAngularLimit(btGeneric6DofSpring2Constraint& c, int axis, float low, float high)
{
    c.setLimit(3 + axis, low, high);
}

// Takes the full index from 0 to 5, unlike setAngularLimit, which adds the 3 itself.
void setSpring(btGeneric6DofSpring2Constraint& c, int index, const SpringDesc& spring)
{
    c.enableSpring(index, true);
    c.setStiffness(index, spring.spring);
    c.setDamping(index, spring.damper);
    c.setEquilibriumPoint(index, spring.targetValue);
}

// frameOf puts the joint's axis on X, so index 0 is sliding along it, 3 is twist about it, and 4
// and 5 are the two swings.
std::unique_ptr<btTypedConstraint> sixDof(const JointDesc& desc, btRigidBody& a, btRigidBody& b)
{
    btTransform frameA = frameOf(desc.localAnchor[0], desc.localAxis[0], desc.localNormal[0]);
    btTransform frameB = frameOf(desc.localAnchor[1], desc.localAxis[1], desc.localNormal[1]);
    auto c = std::make_unique<btGeneric6DofSpring2Constraint>(a, b, frameA, frameB);
    // Start with everything locked; lower above upper frees an axis.
    c->setLinearLowerLimit(btVector3(0, 0, 0));
    c->setLinearUpperLimit(btVector3(0, 0, 0));
    c->setAngularLowerLimit(btVector3(0, 0, 0));
    c->setAngularUpperLimit(btVector3(0, 0, 0));
    auto freeLinear = [&](int axis) { c->setLimit(axis, 1, -1); };
    auto freeAngular = [&](int axis) { setAngularLimit(*c, axis, 1, -1); };
    switch (desc.type) {
    case JointType::Prismatic:
        freeLinear(0);
        break;
    case JointType::Cylindrical:
        freeLinear(0);
        freeAngular(0);
        break;
    case JointType::Revolute:
        // Without the limit flag the hinge has to be freed here, or the locked start would stop it
        // from turning.
        if (desc.flags & revoluteflag::LimitEnabled)
            setAngularLimit(*c, 0, desc.limit.low.value, desc.limit.high.value);
        else
            freeAngular(0);
        if (desc.flags & revoluteflag::MotorEnabled) {
            c->enableMotor(3, true);
            c->setTargetVelocity(3, desc.motor.velTarget);
            c->setMaxMotorForce(3, desc.motor.maxForce);
        }
        if (desc.flags & revoluteflag::SpringEnabled)
            setSpring(*c, 3, desc.spring);
        break;
    case JointType::Spherical:
        if (desc.flags & sphericalflag::TwistLimitEnabled)
            setAngularLimit(*c, 0, desc.twistLimit.low.value, desc.twistLimit.high.value);
        else
            freeAngular(0);
        // The same swing value bounds both axes symmetrically: 0.5 allows -0.5 to 0.5 about Y and
        // about Z.
        for (int axis = 1; axis < 3; ++axis) {
            if (desc.flags & sphericalflag::SwingLimitEnabled)
                setAngularLimit(*c, axis, -desc.swingLimit.value, desc.swingLimit.value);
            else
                freeAngular(axis);
        }
        if (desc.flags & sphericalflag::TwistSpringEnabled)
            setSpring(*c, 3, desc.twistSpring);
        if (desc.flags & sphericalflag::SwingSpringEnabled) {
            setSpring(*c, 4, desc.swingSpring);
            setSpring(*c, 5, desc.swingSpring);
        }
        if (desc.flags & sphericalflag::JointSpringEnabled)
            for (int axis = 0; axis < 3; ++axis)
                setSpring(*c, axis, desc.jointSpring);
        break;
    case JointType::PointOnLine:
        freeLinear(0);
        for (int axis = 0; axis < 3; ++axis)
            freeAngular(axis);
        break;
    case JointType::PointInPlane:
        // X, the plane's normal, stays locked while the anchor slides along Y and Z.
        freeLinear(1);
        freeLinear(2);
        for (int axis = 0; axis < 3; ++axis)
            freeAngular(axis);
        break;
    // A fixed joint keeps all six axes locked. Joint::create sends distance and pulley joints to
    // their own classes.
    case JointType::Fixed:
    case JointType::Distance:
    case JointType::Pulley:
        break;
    }
    return c;
}

// Refusing negative stiffness and damping keeps the divisor in makeSpring at 1 or more. The target
// value may have either sign.
bool finiteSpring(const SpringDesc& spring)
{
    return std::isfinite(spring.spring) && std::isfinite(spring.damper) && std::isfinite(spring.targetValue) &&
           spring.spring >= 0 && spring.damper >= 0;
}

bool finiteLimit(const JointLimitDesc& limit)
{
    return std::isfinite(limit.value) && std::isfinite(limit.restitution) && std::isfinite(limit.hardness);
}

// Checks the fields of every joint type whatever this one is, so a NaN in a pulley point refuses
// even a fixed joint.
bool finiteDesc(const JointDesc& desc)
{
    for (int i = 0; i < 2; ++i)
        if (!isFinite(desc.localAnchor[i]) || !isFinite(desc.localAxis[i]) || !isFinite(desc.localNormal[i]) ||
            !isFinite(desc.pulley[i]))
            return false;
    for (const SpringDesc* spring : {&desc.spring, &desc.twistSpring, &desc.swingSpring, &desc.jointSpring})
        if (!finiteSpring(*spring))
            return false;
    for (const JointLimitDesc* limit : {&desc.limit.low, &desc.limit.high, &desc.twistLimit.low, &desc.twistLimit.high, &desc.swingLimit})
        if (!finiteLimit(*limit))
            return false;
    // An unset motor target is the largest float; only NaN is refused there.
    const bool motor = !std::isnan(desc.motor.velTarget) && std::isfinite(desc.motor.maxForce) && desc.motor.maxForce >= 0;
    const bool projection = std::isfinite(desc.projectionDistance) && desc.projectionDistance >= 0 &&
                            std::isfinite(desc.projectionAngle) && desc.projectionAngle >= 0;
    return motor && projection && isFinite(desc.swingAxis) && std::isfinite(desc.maxDistance) && std::isfinite(desc.minDistance) &&
           std::isfinite(desc.distance) && std::isfinite(desc.stiffness) && std::isfinite(desc.ratio) && !std::isnan(desc.maxForce) &&
           !std::isnan(desc.maxTorque);
}

}  // namespace

// The actors must be set first, as each side is measured in its actor's present pose. For an
// unturned actor at (10, 0, 0) the anchor (12, 0, 0) becomes (2, 0, 0); a side without an actor
// keeps the world point.
void JointDesc::setGlobalAnchor(Vec3 anchor)
{
    for (int i = 0; i < 2; ++i)
        localAnchor[i] = actor[i] ? fromBt(actor[i]->body().getCenterOfMassTransform().invXform(toBt(anchor))) : anchor;
}

void JointDesc::setGlobalAxis(Vec3 axis)
{
    btVector3 x = toBt(axis);
    // An axis of no length leaves the frames as they were.
    if (x.length2() < 1e-12f)
        return;
    x.normalize();
    // Both sides get the same world normal, so the two joint frames line up at the present poses
    // and the joint's angles start at 0.
    btVector3 normal = perpendicular(x);
    for (int i = 0; i < 2; ++i) {
        // The transpose of a rotation is its inverse, which turns world directions into body ones.
        btMatrix3x3 toLocal = actor[i] ? actor[i]->body().getCenterOfMassTransform().getBasis().transpose() : btMatrix3x3::getIdentity();
        localAxis[i] = fromBt(toLocal * x);
        localNormal[i] = fromBt(toLocal * normal);
    }
}

bool JointDesc::isValid() const
{
    // Equal actors also covers two nulls, a joint between the world and itself.
    if (!finiteDesc(*this) || actor[0] == actor[1])
        return false;
    bool dynamic0 = actor[0] && actor[0]->isDynamic();
    bool dynamic1 = actor[1] && actor[1]->isDynamic();
    if (!dynamic0 && !dynamic1)
        return false;
    // The order of the bounds matters only when both are on; DistanceConstraint acts on one of
    // them at a time and relies on it.
    if (type == JointType::Distance && (flags & distanceflag::MaxDistanceEnabled) && (flags & distanceflag::MinDistanceEnabled) &&
        maxDistance < minDistance)
        return false;
    if (type == JointType::Pulley && (distance < 0 || ratio < 0))
        return false;
    return static_cast<std::uint32_t>(type) <= static_cast<std::uint32_t>(JointType::Fixed);
}

std::unique_ptr<Joint> Joint::create(Scene& scene, const JointDesc& desc)
{
    for (Actor* actor : desc.actor)
        if (actor && &actor->getScene() != &scene) {
            scene.reportInvalid("createJoint: an actor is not in this scene");
            return nullptr;
        }
    if (!desc.isValid()) {
        scene.reportInvalid("createJoint: invalid joint descriptor");
        return nullptr;
    }
    btRigidBody& a = desc.actor[0] ? desc.actor[0]->body() : scene.worldBody();
    btRigidBody& b = desc.actor[1] ? desc.actor[1]->body() : scene.worldBody();
    std::unique_ptr<btTypedConstraint> constraint;
    if (desc.type == JointType::Distance)
        constraint = std::make_unique<DistanceConstraint>(a, b, desc);
    else if (desc.type == JointType::Pulley)
        constraint = std::make_unique<PulleyConstraint>(a, b, desc);
    else
        constraint = sixDof(desc, a, b);
    // Breaking compares the impulse of one sub-step with the force over that sub-step.
    float limit = std::min(desc.maxForce, desc.maxTorque);
    // Bullet keeps a single threshold per constraint, so the smaller of force and torque decides.
    // A limit of 600 at a maxTimestep of 1/60 breaks above an impulse of 10; when both are unset
    // no threshold is given.
    if (limit < Unlimited)
        constraint->setBreakingImpulseThreshold(limit * scene.getDesc().maxTimestep);
    return std::make_unique<Joint>(scene, desc, std::move(constraint));
}

Joint::Joint(Scene& scene, const JointDesc& desc, std::unique_ptr<btTypedConstraint> constraint)
    : userData(desc.userData), scene_(scene), desc_(desc), constraint_(std::move(constraint))
{
    // The second argument turns collisions between the two bodies off, hence the negated flag. The
    // world holds a bare pointer; constraint_ stays the owner.
    scene_.world().addConstraint(constraint_.get(), !(desc.jointFlags & jointflag::CollisionEnabled));
    for (Actor* actor : desc.actor)
        if (actor)
            actor->wakeUp();
}

Joint::~Joint()
{
    // The world must let go of the constraint before constraint_ frees it, and both bodies must
    // still exist, because Bullet also updates their lists of constraints.
    if (constraint_)
        scene_.world().removeConstraint(constraint_.get());
}

bool Joint::projects() const
{
    return constraint_ && constraint_->isEnabled() && desc_.projectionMode != 0 &&
           (desc_.type == JointType::Spherical || desc_.type == JointType::Revolute);
}

void Joint::project()
{
    if (!projects())
        return;
    // The second side is the child, projected onto the first; a first side standing alone is projected onto the world.
    auto movable = [](const Actor* actor) { return actor && actor->isDynamic() && !actor->readBodyFlag(bodyflag::Kinematic); };
    // Side 1 is preferred as the child, then side 0; with neither movable there is nothing to
    // project.
    const int child = movable(desc_.actor[1]) ? 1 : movable(desc_.actor[0]) ? 0 : -1;
    if (child < 0)
        return;
    const int parent = 1 - child;
    btRigidBody& body = desc_.actor[child]->body();
    btRigidBody& base = desc_.actor[parent] ? desc_.actor[parent]->body() : scene_.worldBody();
    btTransform pose = body.getCenterOfMassTransform();
    bool moved = false;
    if (desc_.type == JointType::Revolute) {
        // The hinge axes apart by more than the angle: the child turns about its anchor onto the parent's axis.
        btVector3 axisParent = (base.getCenterOfMassTransform().getBasis() * toBt(desc_.localAxis[parent])).normalized();
        btVector3 axisChild = (pose.getBasis() * toBt(desc_.localAxis[child])).normalized();
        // Rounding can push the dot product of unit vectors just past 1, where the arc cosine is
        // undefined.
        const btScalar angle = btAcos(btClamped(axisChild.dot(axisParent), btScalar(-1), btScalar(1)));
        if (angle > desc_.projectionAngle) {
            const btQuaternion turn = shortestArcQuatNormalize2(axisChild, axisParent);
            const btVector3 pivot = pose * toBt(desc_.localAnchor[child]);
            pose.setBasis(btMatrix3x3(turn) * pose.getBasis());
            // Turning the centre about the anchor keeps the anchor where it was, so this
            // correction adds no distance error.
            pose.setOrigin(pivot + quatRotate(turn, pose.getOrigin() - pivot));
            btVector3 relative = body.getAngularVelocity() - base.getAngularVelocity();
            // Only the relative spin across the hinge is removed. With the axis on X a relative
            // spin of (1, 2, 3) loses (0, 2, 3) and goes on turning at 1.
            btVector3 across = relative - axisParent * relative.dot(axisParent);
            body.setAngularVelocity(body.getAngularVelocity() - across);
            moved = true;
        }
    }
    // The anchors apart by more than the distance: the child moves back onto the joint.
    const btVector3 anchorParent = base.getCenterOfMassTransform() * toBt(desc_.localAnchor[parent]);
    // Uses the pose after any turn above, so the two corrections add up.
    const btVector3 anchorChild = pose * toBt(desc_.localAnchor[child]);
    const btVector3 error = anchorChild - anchorParent;
    const btScalar length = error.length();
    if (length > desc_.projectionDistance && length > 1e-6f) {
        // The whole error goes, not just the excess: with a projection distance of 1 and a drift
        // of 1.5 the child moves back by 1.5.
        pose.setOrigin(pose.getOrigin() - error);
        const btVector3 n = error / length;
        const btVector3 relative = body.getVelocityInLocalPoint(anchorChild - body.getCenterOfMassPosition()) -
                                   base.getVelocityInLocalPoint(anchorParent - base.getCenterOfMassPosition());
        const btScalar away = relative.dot(n);
        // Speed back towards the joint is kept; only the part that carries the anchors further
        // apart is taken off.
        if (away > 0)
            body.setLinearVelocity(body.getLinearVelocity() - n * away);
        moved = true;
    }
    if (moved) {
        body.setCenterOfMassTransform(pose);
        body.setInterpolationWorldTransform(pose);
    }
}

// Bullet disables a constraint whose impulse passes its threshold. A joint that lost an actor
// answers true as well, having no constraint left.
bool Joint::isBroken() const { return !constraint_ || !constraint_->isEnabled(); }

void Joint::actorReleased(const Actor& actor)
{
    if (constraint_ && (desc_.actor[0] == &actor || desc_.actor[1] == &actor)) {
        // Has to run while both bodies exist, so the scene calls this before it destroys the
        // actor.
        scene_.world().removeConstraint(constraint_.get());
        constraint_.reset();
        for (Actor*& side : desc_.actor)
            if (side == &actor)
                side = nullptr;
    }
}

JointDesc Joint::saveToDesc() const
{
    JointDesc desc = desc_;
    // userData is a public member that callers may have changed since creation, so the stored copy
    // could be stale.
    desc.userData = userData;
    return desc;
}

}  // namespace platform::physics
