// Joints: frames from anchors, axes and normals; the six-degree constraint set
// up per type; distance and pulley as one-row constraints of our own.

#include "platform/physics/Joint.h"

#include <cmath>

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include "platform/physics/Actor.h"
#include "platform/physics/BulletBridge.h"
#include "platform/physics/Scene.h"

namespace platform::physics {

namespace {

constexpr float Unlimited = FLT_MAX;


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
    x = x.length2() > 1e-12f ? x.normalized() : btVector3(0, 0, 1);
    btVector3 y = toBt(normal);
    y -= x * x.dot(y);
    y = y.length2() > 1e-12f ? y.normalized() : perpendicular(x);
    btVector3 z = x.cross(y);
    btMatrix3x3 basis(x.x(), y.x(), z.x(), x.y(), y.y(), z.y(), x.z(), y.z(), z.z());
    return btTransform(basis, toBt(anchor));
}

btVector3 worldPoint(const btRigidBody& body, Vec3 local) { return body.getCenterOfMassTransform() * toBt(local); }

// A one-row constraint: a scalar C of the two bodies must stay at or below 0
// (or at 0 when rigid). Subclasses give C and its direction on each body.
class RowConstraint : public btTypedConstraint {
public:
    RowConstraint(btRigidBody& a, btRigidBody& b) : btTypedConstraint(MAX_CONSTRAINT_TYPE, a, b) {}

    void getInfo1(btConstraintInfo1* info) override
    {
        Row row = evaluate();
        bool active = row.valid && (rigid_ || row.error > 0.0f);
        info->m_numConstraintRows = active ? 1 : 0;
        info->nub = active ? 5 : 6;
    }

    void getInfo2(btConstraintInfo2* info) override
    {
        Row row = evaluate();
        for (int k = 0; k < 3; ++k) {
            info->m_J1linearAxis[k] = -row.dirA[k];
            info->m_J1angularAxis[k] = -row.armA.cross(row.dirA)[k];
            info->m_J2linearAxis[k] = -row.dirB[k];
            info->m_J2angularAxis[k] = -row.armB.cross(row.dirB)[k];
        }
        info->m_constraintError[0] = info->fps * info->erp * row.error;
        info->m_lowerLimit[0] = rigid_ ? -SIMD_INFINITY : 0.0f;
        info->m_upperLimit[0] = SIMD_INFINITY;
    }

    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

protected:
    // dirA, dirB: how each anchor moving along them grows C; arms from the centres of mass.
    struct Row {
        bool valid = false;
        float error = 0.0f;
        btVector3 dirA{0, 0, 0};
        btVector3 dirB{0, 0, 0};
        btVector3 armA{0, 0, 0};
        btVector3 armB{0, 0, 0};
    };
    virtual Row evaluate() const = 0;
    bool rigid_ = false;
};

// Keeps the anchors' distance within [minimum, maximum]; each bound only when enabled.
class DistanceConstraint final : public RowConstraint {
public:
    DistanceConstraint(btRigidBody& a, btRigidBody& b, const JointDesc& desc) : RowConstraint(a, b), desc_(desc) {}

private:
    Row evaluate() const override
    {
        Row row;
        btVector3 pa = worldPoint(getRigidBodyA(), desc_.localAnchor[0]);
        btVector3 pb = worldPoint(getRigidBodyB(), desc_.localAnchor[1]);
        btVector3 delta = pb - pa;
        btScalar d = delta.length();
        if (d < 1e-6f)
            return row;
        btVector3 n = delta / d;
        row.armA = pa - getRigidBodyA().getCenterOfMassPosition();
        row.armB = pb - getRigidBodyB().getCenterOfMassPosition();
        if ((desc_.flags & distanceflag::MaxDistanceEnabled) && d > desc_.maxDistance) {
            row.valid = true;
            row.error = d - desc_.maxDistance;
            row.dirA = -n;
            row.dirB = n;
        } else if ((desc_.flags & distanceflag::MinDistanceEnabled) && d < desc_.minDistance) {
            row.valid = true;
            row.error = desc_.minDistance - d;
            row.dirA = n;
            row.dirB = -n;
        }
        return row;
    }

    JointDesc desc_;
};

// Rope over two fixed pulley points: |a - p0| + ratio |b - p1| stays at most the distance.
class PulleyConstraint final : public RowConstraint {
public:
    PulleyConstraint(btRigidBody& a, btRigidBody& b, const JointDesc& desc) : RowConstraint(a, b), desc_(desc)
    {
        rigid_ = desc.flags & pulleyflag::IsRigid;
    }

private:
    Row evaluate() const override
    {
        Row row;
        btVector3 pa = worldPoint(getRigidBodyA(), desc_.localAnchor[0]);
        btVector3 pb = worldPoint(getRigidBodyB(), desc_.localAnchor[1]);
        btVector3 da = pa - toBt(desc_.pulley[0]);
        btVector3 db = pb - toBt(desc_.pulley[1]);
        btScalar la = da.length();
        btScalar lb = db.length();
        if (la < 1e-6f || lb < 1e-6f)
            return row;
        row.valid = true;
        row.error = la + desc_.ratio * lb - desc_.distance;
        row.dirA = da / la;
        row.dirB = db / lb * desc_.ratio;
        row.armA = pa - getRigidBodyA().getCenterOfMassPosition();
        row.armB = pb - getRigidBodyB().getCenterOfMassPosition();
        return row;
    }

    JointDesc desc_;
};

void setAngularLimit(btGeneric6DofSpring2Constraint& c, int axis, float low, float high)
{
    c.setLimit(3 + axis, low, high);
}

void setSpring(btGeneric6DofSpring2Constraint& c, int index, const SpringDesc& spring)
{
    c.enableSpring(index, true);
    c.setStiffness(index, spring.spring);
    c.setDamping(index, spring.damper);
    c.setEquilibriumPoint(index, spring.targetValue);
}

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
        freeLinear(1);
        freeLinear(2);
        for (int axis = 0; axis < 3; ++axis)
            freeAngular(axis);
        break;
    case JointType::Fixed:
    case JointType::Distance:
    case JointType::Pulley:
        break;
    }
    return c;
}

bool finiteDesc(const JointDesc& desc)
{
    for (int i = 0; i < 2; ++i)
        if (!isFinite(desc.localAnchor[i]) || !isFinite(desc.localAxis[i]) || !isFinite(desc.localNormal[i]) ||
            !isFinite(desc.pulley[i]))
            return false;
    return std::isfinite(desc.maxDistance) && std::isfinite(desc.minDistance) && std::isfinite(desc.distance) &&
           std::isfinite(desc.ratio) && !std::isnan(desc.maxForce) && !std::isnan(desc.maxTorque);
}

}  // namespace

void JointDesc::setGlobalAnchor(Vec3 anchor)
{
    for (int i = 0; i < 2; ++i)
        localAnchor[i] = actor[i] ? fromBt(actor[i]->body().getCenterOfMassTransform().invXform(toBt(anchor))) : anchor;
}

void JointDesc::setGlobalAxis(Vec3 axis)
{
    btVector3 x = toBt(axis);
    if (x.length2() < 1e-12f)
        return;
    x.normalize();
    btVector3 normal = perpendicular(x);
    for (int i = 0; i < 2; ++i) {
        btMatrix3x3 toLocal = actor[i] ? actor[i]->body().getCenterOfMassTransform().getBasis().transpose() : btMatrix3x3::getIdentity();
        localAxis[i] = fromBt(toLocal * x);
        localNormal[i] = fromBt(toLocal * normal);
    }
}

bool JointDesc::isValid() const
{
    if (!finiteDesc(*this) || actor[0] == actor[1])
        return false;
    bool dynamic0 = actor[0] && actor[0]->isDynamic();
    bool dynamic1 = actor[1] && actor[1]->isDynamic();
    if (!dynamic0 && !dynamic1)
        return false;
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
    if (limit < Unlimited)
        constraint->setBreakingImpulseThreshold(limit * scene.getDesc().maxTimestep);
    return std::make_unique<Joint>(scene, desc, std::move(constraint));
}

Joint::Joint(Scene& scene, const JointDesc& desc, std::unique_ptr<btTypedConstraint> constraint)
    : userData(desc.userData), scene_(scene), desc_(desc), constraint_(std::move(constraint))
{
    scene_.world().addConstraint(constraint_.get(), !(desc.jointFlags & jointflag::CollisionEnabled));
    for (Actor* actor : desc.actor)
        if (actor)
            actor->wakeUp();
}

Joint::~Joint()
{
    if (constraint_)
        scene_.world().removeConstraint(constraint_.get());
}

bool Joint::isBroken() const { return !constraint_ || !constraint_->isEnabled(); }

void Joint::actorReleased(const Actor& actor)
{
    if (constraint_ && (desc_.actor[0] == &actor || desc_.actor[1] == &actor)) {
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
    desc.userData = userData;
    return desc;
}

}  // namespace platform::physics
