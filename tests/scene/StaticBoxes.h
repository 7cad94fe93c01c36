#pragma once
// Static boxes over real Bullet for the picks of a scene: each box is the
// physics model of one static box rigit, written as ".fh4" and ".fx4", made
// for an owner standing where the box stands, in a physics scene that the
// scene under test names. From their making on the game's own physics
// answers the rays (no stand-in); once they are gone the scene names no
// physics scene and rays hit nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Vector.h"
#include "physics/PhysicsScene.h"
#include "scene/Scene.h"
#include "tests/physics/PhysicsModelFixture.h"

namespace boxtest {

struct Box {
    const char* what;
    // Where the box stands: its centre and its axes (rows X, Y, Z).
    Matrix43 frame;
    Vector half;
    int32_t group = PhysicsCollisionGroup::Static;
};

// An axis-aligned box of half sizes `half` about `centre`.
inline Box box(const char* what, const Vector& centre, const Vector& half,
               int32_t group = PhysicsCollisionGroup::Static)
{
    Matrix43 frame = Matrix43::identity();
    frame.translation() = centre;
    return {what, frame, half, group};
}

// A wall of half sizes (width, height, thickness) whose near face stands
// `distance` from `from` across the horizontal direction `toward`.
inline Box wallAcross(const char* what, const Vector& from, const Vector& toward, float distance, float width,
                      float height, int32_t group = PhysicsCollisionGroup::Static)
{
    constexpr float Thickness = 0.1f;
    Vector z = toward;
    z.y = 0.0f;
    z = z / z.length();
    Matrix43 frame = Matrix43::identity();
    frame.axis(0) = cross(Vector{0.0f, 1.0f, 0.0f}, z);
    frame.axis(2) = z;
    frame.translation() = from + z * (distance + Thickness);
    return {what, frame, {width, height, Thickness}, group};
}

class StaticBoxes {
public:
    StaticBoxes(Scene& scene, const std::vector<Box>& boxes) : scene_(scene), world_(filesOf(boxes))
    {
        EXPECT_TRUE(world_.packagesReady);
        EXPECT_TRUE(world_.initialized);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            physicstest::TestOwner& owner = owners_.emplace_back(boxes[i].what, Vector{1.0f, 1.0f, 1.0f});
            owner.matrix = boxes[i].frame;
            EXPECT_NE(world_.scene->createModelForObject(modelName(i).c_str(), owner), nullptr) << boxes[i].what;
        }
        scene_.physicsScene = world_.scene->handle();
        GameCore::instance().setPhysicsQueries(nullptr);
    }
    ~StaticBoxes() { scene_.physicsScene = {}; }
    StaticBoxes(const StaticBoxes&) = delete;
    StaticBoxes& operator=(const StaticBoxes&) = delete;

private:
    static std::string modelName(std::size_t index) { return "box" + std::to_string(index); }

    static std::vector<physicstest::ModelFiles> filesOf(const std::vector<Box>& boxes)
    {
        std::vector<physicstest::ModelFiles> files;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Vector& h = boxes[i].half;
            packwriter::PhysicsRigit rigit =
                physicstest::rigit("box", 0, {h.x, h.y, h.z}, physicstest::rigitflag::Static);
            rigit.collisionGroup = static_cast<uint32_t>(boxes[i].group);
            files.push_back({modelName(i), {rigit}, {}});
        }
        return files;
    }

    Scene& scene_;
    // The owners outlive the physics models the world deletes.
    std::deque<physicstest::TestOwner> owners_;
    physicstest::ModelWorld world_;
};

} // namespace boxtest
