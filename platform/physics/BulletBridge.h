#pragma once
// Conversions between the layer's value types and Bullet's, and the tags that
// tell which layer object a Bullet collision object belongs to. Only the
// layer's own sources include it.

#include <btBulletDynamicsCommon.h>

#include "platform/physics/Types.h"

namespace platform::physics {

class Actor;
class Cloth;

// btCollisionObject::getUserIndex values.
constexpr int ActorTag = 1;
constexpr int ClothTag = 2;

inline btVector3 toBt(Vec3 v) { return {v.x, v.y, v.z}; }
inline Vec3 fromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

inline btMatrix3x3 toBt(const Mat33& m)
{
    return {m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0], m.m[2][1], m.m[2][2]};
}

inline Mat33 fromBt(const btMatrix3x3& b)
{
    Mat33 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = b[r][c];
    return m;
}

inline btTransform toBt(const Mat34& pose) { return btTransform(toBt(pose.M), toBt(pose.t)); }
inline Mat34 fromBt(const btTransform& t) { return {fromBt(t.getBasis()), fromBt(t.getOrigin())}; }

inline Actor* actorOf(const btCollisionObject* object)
{
    return object && object->getUserIndex() == ActorTag ? static_cast<Actor*>(object->getUserPointer()) : nullptr;
}

}  // namespace platform::physics
