/*
 * Gives each test a fresh SDK, cooking library and scene, and tears them down afterwards. Geometry
 * starts as plain arrays in a MeshSource, is cooked into a memory stream, read back as a triangle
 * mesh and placed in the scene as an actor; boxes and triggers skip the cooking. The SDK and the
 * cooking library share the fixture's allocator and output stream, so a test can look at both
 * after any call. Nothing moves until step() is called, and actors can be created only once
 * SetUp() has made the scene.
 */
#pragma once
// A physics SDK and scene set up as the engine sets them (1/80 s sub-steps,
// gravity -9.81, the engine's group tables), with an output stream that keeps
// what it was told, an allocator that counts, and builders for floors, boxes,
// slopes and steps from cooked meshes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/physics/Actor.h"
#include "platform/physics/Cooking.h"
#include "platform/physics/Scene.h"
#include "platform/physics/Sdk.h"

namespace physicstest {

namespace px = platform::physics;

// Assertions add a message but no code, so the two lists needn't match index by index. Printed
// text is dropped.
class RecordingOutput final : public px::OutputStream {
public:
    void reportError(px::ErrorCode code, const char* message, const char*, int) override
    {
        codes.push_back(code);
        messages.emplace_back(message);
    }
    px::AssertResponse reportAssertViolation(const char* message, const char*, int) override
    {
        messages.emplace_back(message);
        // Lets the run go on after a failed assertion, so a test can look for its message with
        // saw().
        return px::AssertResponse::Continue;
    }
    void print(const char*) override {}
    bool saw(const std::string& part) const
    {
        for (const auto& m : messages)
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::vector<px::ErrorCode> codes;
    std::vector<std::string> messages;
};

// Counts blocks, not bytes: live is the number of malloc calls not yet matched by a free, and
// total only grows. Resizing a block changes neither.
class CountingAllocator final : public px::UserAllocator {
public:
    void* malloc(std::size_t size) override
    {
        ++live;
        ++total;
        return std::malloc(size);
    }
    void* realloc(void* memory, std::size_t size) override { return std::realloc(memory, size); }
    void free(void* memory) override
    {
        // Freeing null is legal and does nothing, so it mustn't lower the count.
        if (memory)
            --live;
        std::free(memory);
    }

    long live = 0;
    long total = 0;
};

// The engine's collision table and pair flags.
constexpr bool EngineCollide[8][8] = {
    {0, 0, 1, 1, 1, 1, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1, 1, 1},
    {1, 0, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1, 0, 1}, {0, 0, 1, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 1, 1, 0, 0},
};

constexpr float Step = 0.0125f;

// All groups.
constexpr std::uint32_t AllGroups = 0xFF;

// Holds three floats per point, three indices per triangle and one material per triangle; cook()
// derives its counts from these sizes.
struct MeshSource {
    std::vector<float> points;
    std::vector<std::uint32_t> triangles;
    std::vector<std::uint16_t> materials;

    void quad(px::Vec3 a, px::Vec3 b, px::Vec3 c, px::Vec3 d, std::uint16_t material = 0)
    {
        // Taken before the new points go in, so the indices refer to this quad. The second quad
        // gets base 4 and the triangles 4, 5, 6 and 4, 6, 7.
        auto base = static_cast<std::uint32_t>(points.size() / 3);
        for (px::Vec3 p : {a, b, c, d})
            points.insert(points.end(), {p.x, p.y, p.z});
        // Counter-clockwise seen from the side the normal points to.
        triangles.insert(triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        // One entry for each of the two triangles.
        materials.insert(materials.end(), {material, material});
    }
    // A horizontal square at height y, normal up.
    void floor(float half, float y, std::uint16_t material = 0)
    {
        quad({-half, y, -half}, {-half, y, half}, {half, y, half}, {half, y, -half}, material);
    }
};

class PhysicsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts as a failure value, so the check below passes only if the call really wrote
        // NoError.
        px::SdkCreateError error = px::SdkCreateError::InUse;
        sdk = px::createPhysicsSDK(px::SdkVersion, &allocator, &output, px::SdkDesc{}, &error);
        ASSERT_TRUE(sdk);
        ASSERT_EQ(error, px::SdkCreateError::NoError);
        sdk->setParameter(px::Parameter::SkinWidth, 0.0025f);
        sdk->setParameter(px::Parameter::MaxAngularVelocity, 5.0f);
        cooking = px::getCookingLib(px::SdkVersion);
        ASSERT_TRUE(cooking->initCooking(&allocator, &output));
        px::SceneDesc desc;
        desc.gravity = {0, -9.81f, 0};
        // Equal to the time step() passes to simulate(), so each call amounts to one sub-step.
        desc.maxTimestep = Step;
        desc.maxIter = 32;
        scene = sdk->createScene(desc);
        ASSERT_TRUE(scene);
        // The engine's surfaces give friction; the default material here stands in for them.
        px::MaterialDesc ground;
        ground.dynamicFriction = 0.5f;
        ground.staticFriction = 0.5f;
        scene->setMaterial(0, ground);
        // The table is symmetric, so walking its upper half sets all 36 pairs. Pairs that don't
        // collide are written too, which leaves nothing to the scene's defaults.
        for (int i = 0; i < 8; ++i)
            for (int j = i; j < 8; ++j)
                scene->setGroupCollisionFlag(px::CollisionGroup(i), px::CollisionGroup(j), EngineCollide[i][j]);
    }

    void TearDown() override
    {
        // Still null if SetUp() failed before fetching the library, since the test framework runs
        // TearDown() even then. Cooking is closed while the SDK still exists.
        if (cooking)
            cooking->closeCooking();
        sdk.reset();
    }

    px::TriangleMesh* cook(const MeshSource& source, bool withMaterials = false)
    {
        px::TriangleMeshDesc desc;
        desc.numVertices = static_cast<std::uint32_t>(source.points.size() / 3);
        desc.numTriangles = static_cast<std::uint32_t>(source.triangles.size() / 3);
        desc.points = source.points.data();
        desc.triangles = source.triangles.data();
        if (withMaterials) {
            desc.materialIndices = source.materials.data();
            // Bytes from one index to the next, matching the 16-bit entries in materials.
            desc.materialIndexStride = 2;
        }
        px::MemoryPhysicsStream stream;
        if (!cooking->cookTriangleMesh(desc, stream))
            return nullptr;
        // Cooking leaves the stream at its end; the mesh has to be read from the start.
        stream.rewind();
        return sdk->createTriangleMesh(stream);
    }

    px::Actor* staticMesh(const MeshSource& source, px::CollisionGroup group = 0, bool withMaterials = false)
    {
        px::ActorDesc desc;
        desc.shape.type = px::ShapeType::TriangleMesh;
        desc.shape.meshData = cook(source, withMaterials);
        desc.shape.group = group;
        desc.shape.skinWidth = 0.00025f;
        desc.group = group;
        // Cooking failure comes back as null instead of an actor without a mesh, so callers can
        // assert on the result.
        return desc.shape.meshData ? scene->createActor(desc) : nullptr;
    }

    px::Actor* floor(float y = 0.0f, px::CollisionGroup group = 0)
    {
        MeshSource source;
        source.floor(50.0f, y);
        return staticMesh(source, group);
    }

    // Takes half sizes, so half = 0.5 makes a cube one unit wide. A mass of 0 gives an actor
    // without a body.
    px::Actor* box(px::Vec3 position, px::Vec3 half, px::CollisionGroup group = 4, float mass = 1.0f)
    {
        px::ActorDesc desc;
        desc.shape.dimensions = half;
        desc.shape.group = group;
        desc.group = group;
        desc.hasBody = mass > 0;
        desc.body.mass = mass;
        desc.globalPose.t = position;
        return scene->createActor(desc);
    }

    // A static trigger box as the engine's triggers are: flags 0x43, group 6.
    px::Actor* trigger(px::Vec3 centre, px::Vec3 half)
    {
        px::ActorDesc desc;
        desc.shape.dimensions = half;
        desc.shape.shapeFlags = 0x43;
        desc.shape.group = 6;
        desc.group = 6;
        desc.globalPose.t = centre;
        return scene->createActor(desc);
    }

    // Steps the scene by n sub-steps of 1/80 s, one fetch each.
    void step(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            scene->simulate(Step);
            scene->flushStream();
            // A failure here leaves only step(), not the calling test, which runs on but is marked
            // as failed.
            ASSERT_TRUE(scene->fetchResults(true));
        }
    }

    // The output and the allocator are declared before the SDK that uses them, so they are
    // destroyed after it.
    RecordingOutput output;
    CountingAllocator allocator;
    std::unique_ptr<px::PhysicsSDK> sdk;
    px::Cooking* cooking = nullptr;
    px::Scene* scene = nullptr;
};

}  // namespace physicstest
