/*
 * Tests how intersection shapes are written to a stream and read back. A record starts with a
 * four-byte type, followed by the data of that shape, and the reader uses the type to create the
 * matching object. The tests check sizes and some exact offsets, compare the shapes after a round
 * trip, and cover the record for no shape, unknown types and truncated data. Reading has three
 * outcomes to tell apart: a shape, no shape with a positive size, or a negative result.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "core/DataStream.h"
#include "core/StreamIO.h"
#include "script/Intersection.h"
#include "tests/support/LogWatch.h"

namespace {

Matrix43 placement()
{
    Matrix43 m = Matrix43::identity();
    // The last three arguments form a unit vector: 0.36 + 0.64 = 1.
    m.setRotationAxisAngle(0.5f, 0.0f, 0.6f, 0.8f);
    // Different values with mixed signs, so swapped axes or a lost sign would show in the
    // comparisons.
    m.translation() = {3, -4, 5};
    return m;
}

// Writes the shape, rewinds and reads it back, checking that both directions report the expected
// size and that the reader stops exactly at the end. The result may be null, so callers test it
// before use.
std::unique_ptr<Intersection> roundTrip(const Intersection* shape, int expectedSize)
{
    MemoryStream stream;
    EXPECT_EQ(writeIntersection(stream, shape), expectedSize);
    EXPECT_EQ(stream.size(), expectedSize);
    stream.setPosition(0);
    std::unique_ptr<Intersection> back;
    EXPECT_EQ(readIntersection(stream, back), expectedSize);
    EXPECT_EQ(stream.tell(), expectedSize);
    return back;
}

} // namespace

TEST(IntersectionStorageTest, BoxRoundTrip)
{
    IntersectionOBBox box;
    box.setTransformExtents(placement(), {1, 2, 3});
    // The 4 stands for the type that precedes the shape's own data.
    const auto back = roundTrip(&box, 4 + IntersectionOBBox::StoredSize);
    ASSERT_TRUE(back);
    // The type has to be confirmed before the static_cast below, which does no check of its own.
    ASSERT_EQ(back->type(), IntersectionType::OBBox);
    const auto& read = static_cast<const IntersectionOBBox&>(*back);
    // Extents and frame must come back exactly, while the corners are allowed a small difference.
    EXPECT_EQ(read.box.extents, box.box.extents);
    EXPECT_EQ(read.box.frame, box.box.frame);
    EXPECT_FLOAT_EQ(read.bounds.radius, box.bounds.radius);
    EXPECT_FLOAT_EQ(read.bounds.radiusSquared, box.bounds.radiusSquared);
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_NEAR(read.box.corners[k].x, box.box.corners[k].x, 1e-5f);
        EXPECT_NEAR(read.box.corners[k].z, box.box.corners[k].z, 1e-5f);
    }
}

TEST(IntersectionStorageTest, SphereRoundTrip)
{
    IntersectionSphere sphere;
    sphere.setTransformRadius(placement(), 2.5f);
    const auto back = roundTrip(&sphere, 4 + IntersectionSphere::StoredSize);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->type(), IntersectionType::Sphere);
    const auto& read = static_cast<const IntersectionSphere&>(*back);
    EXPECT_EQ(read.sphere.frame, sphere.sphere.frame);
    // The squared radius is 2.5 * 2.5 = 6.25.
    EXPECT_FLOAT_EQ(read.sphere.radiusSquared, 6.25f);
    EXPECT_EQ(read.sphere.inverse, sphere.sphere.inverse);
}

TEST(IntersectionStorageTest, FrustumRoundTripAndLayout)
{
    IntersectionFrustum frustum;
    frustum.setPerspective(70, 50, 0.5f, 300);
    // A matrix and its inverse are passed, and they differ here, so exchanging the camera and view
    // matrices would be noticed.
    frustum.setTransform(Matrix43::invert(placement()), placement());

    MemoryStream stream;
    ASSERT_EQ(writeIntersection(stream, &frustum), 4 + IntersectionFrustum::StoredSize);
    // After the type and the projection, each local normal is followed by its world normal.
    Vector firstWorld;
    // Skips the 4-byte type, the 64-byte projection and the first local normal of 12 bytes.
    std::memcpy(&firstWorld, stream.data() + 4 + 64 + 12, sizeof firstWorld);
    EXPECT_EQ(firstWorld, frustum.worldNormals[0]);
    float farDistance = 0;
    // The far distance fills the last four bytes of the record: 4 + 280 + 4 = 288.
    std::memcpy(&farDistance, stream.data() + 4 + 280, sizeof farDistance);
    EXPECT_FLOAT_EQ(farDistance, 300.0f);

    stream.setPosition(0);
    std::unique_ptr<Intersection> back;
    ASSERT_EQ(readIntersection(stream, back), 288);
    ASSERT_TRUE(back);
    const auto& read = static_cast<const IntersectionFrustum&>(*back);
    EXPECT_EQ(read.projection, frustum.projection);
    EXPECT_EQ(read.localNormals, frustum.localNormals);
    EXPECT_EQ(read.worldNormals, frustum.worldNormals);
    EXPECT_EQ(read.cameraMatrix, frustum.cameraMatrix);
    EXPECT_EQ(read.viewMatrix, frustum.viewMatrix);
    EXPECT_FLOAT_EQ(read.farDistance, 300.0f);
}

TEST(IntersectionStorageTest, NoShapeIsTheTypeAlone)
{
    testsupport::LogWatch log;
    MemoryStream stream;
    // A null shape is valid input and is written as type 4 with nothing after it.
    ASSERT_EQ(writeIntersection(stream, nullptr), 4);
    uint32_t type = 0;
    std::memcpy(&type, stream.data(), 4);
    EXPECT_EQ(type, 4u);

    stream.setPosition(0);
    // Starts out holding a sphere, so the null result proves that the reader clears the pointer.
    std::unique_ptr<Intersection> back = std::make_unique<IntersectionSphere>();
    EXPECT_EQ(readIntersection(stream, back), 4);
    EXPECT_FALSE(back);
    // A missing shape is a normal record, so nothing may be logged, unlike an unsupported type.
    EXPECT_TRUE(log.records().empty());
}

TEST(IntersectionStorageTest, UnknownTypeIsRefusedAndItsBytesLeft)
{
    // These lie on both sides of 4, the type for no shape, and at the top of the unsigned range.
    for (uint32_t type : {3u, 5u, 0xFFFFFFFFu}) {
        testsupport::LogWatch log;
        MemoryStream stream;
        streamio::write(stream, type);
        // Stands for the unknown shape's data, which the reader must leave unread: the position
        // stays at 4.
        streamio::write(stream, 1.0f);
        stream.setPosition(0);
        std::unique_ptr<Intersection> back = std::make_unique<IntersectionSphere>();
        // The result is the four bytes read and not a negative number, so a caller learns of the
        // unknown type from the null pointer and the log.
        EXPECT_EQ(readIntersection(stream, back), 4) << type;
        EXPECT_FALSE(back);
        EXPECT_EQ(stream.tell(), 4);
        EXPECT_TRUE(log.asError("Unsupported intersection type"));
    }
}

TEST(IntersectionStorageTest, TruncatedRecordsFail)
{
    IntersectionOBBox box;
    box.setTransformRadius(placement(), 1);
    IntersectionFrustum frustum;
    frustum.setPerspective(60, 60, 1, 10);
    for (const Intersection* shape : {static_cast<const Intersection*>(&box), static_cast<const Intersection*>(&frustum)}) {
        MemoryStream full;
        const int size = writeIntersection(full, shape);
        // The cuts fall inside the type, right after it, within the shape's data and one byte
        // before the end.
        for (int cut : {2, 4, 20, size - 1}) {
            MemoryStream stream(full.data(), cut);
            std::unique_ptr<Intersection> back;
            EXPECT_LT(readIntersection(stream, back), 0) << cut;
        }
    }
}

TEST(IntersectionStorageTest, CreateByType)
{
    EXPECT_EQ(createIntersection(0)->type(), IntersectionType::OBBox);
    EXPECT_EQ(createIntersection(1)->type(), IntersectionType::Sphere);
    EXPECT_EQ(createIntersection(2)->type(), IntersectionType::Frustum);
    testsupport::LogWatch log;
    EXPECT_FALSE(createIntersection(4));
    // Checked before type 3 is tried, because that call adds a record to the same log. Type 4
    // gives null silently, type 3 gives null with an error.
    EXPECT_TRUE(log.records().empty());
    EXPECT_FALSE(createIntersection(3));
    EXPECT_TRUE(log.asError("Unsupported intersection type"));
}
