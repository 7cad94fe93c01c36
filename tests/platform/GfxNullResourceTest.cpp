/*
 * Checks that resources made by the null device act as real storage: what goes in through a lock,
 * a clear or a copy must come back through a later lock or readPixel. The tests build their
 * devices with the fixture's makeDevice, so no device is shared between them. Besides the contents
 * they pin down which requests are refused and with which exact result code, how default pool
 * memory is counted, and what happens to bindings when a resource or the device goes first.
 */
#include <cstring>
#include <vector>

#include "platform/gfx/Pixels.h"
#include "tests/platform/GfxNullSupport.h"

namespace gfxtest {
namespace {

using GfxNullResources = NullFixture;

TEST_F(GfxNullResources, VertexBufferKeepsTheBytesWrittenThroughALock) {
    auto device = makeDevice();
    std::unique_ptr<VertexBuffer> buffer;
    ASSERT_EQ(device->createVertexBuffer(64, usage::DYNAMIC | usage::WRITEONLY, Pool::DEFAULT, buffer), Result::Ok);
    void* data = nullptr;
    // Offset 0 with size 0 asks for the whole buffer, which is why the loop may write 64 bytes.
    ASSERT_EQ(buffer->lock(0, 0, data, lock::DISCARD), Result::Ok);
    // Each byte holds its own offset, so a later lock that starts at the wrong place shows up as a
    // wrong value.
    for (int i = 0; i < 64; ++i) static_cast<std::uint8_t*>(data)[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(buffer->lock(0, 0, data, 0), Result::InvalidCall);  // already locked
    ASSERT_EQ(buffer->unlock(), Result::Ok);
    // An unlock needs a lock to match. The refused second lock did not count, so one unlock was
    // enough to release the buffer.
    EXPECT_EQ(buffer->unlock(), Result::InvalidCall);

    // 60 + 4 = 64 touches the end without passing it. The pointer comes back already moved by the
    // offset, so index 0 is byte 60.
    ASSERT_EQ(buffer->lock(60, 4, data, lock::READONLY), Result::Ok);
    EXPECT_EQ(static_cast<std::uint8_t*>(data)[0], 60);
    EXPECT_EQ(static_cast<std::uint8_t*>(data)[3], 63);
    ASSERT_EQ(buffer->unlock(), Result::Ok);
    EXPECT_EQ(buffer->lock(60, 5, data, 0), Result::InvalidCall);  // runs past the end
    // The offset alone is past the end, so size 0 does not turn this into a lock of the rest.
    EXPECT_EQ(buffer->lock(65, 0, data, 0), Result::InvalidCall);
    EXPECT_EQ(buffer->desc().size, 64u);
    EXPECT_EQ(buffer->desc().usage, usage::DYNAMIC | usage::WRITEONLY);

    std::unique_ptr<VertexBuffer> managedDynamic;
    // Dynamic usage and the managed pool exclude each other; the same size with dynamic usage was
    // accepted in the default pool above.
    EXPECT_EQ(device->createVertexBuffer(64, usage::DYNAMIC, Pool::MANAGED, managedDynamic), Result::InvalidCall);
    std::unique_ptr<IndexBuffer> indices;
    // A colour format cannot describe indices. Usage 0 in the managed pool is otherwise fine, as
    // ResourcesOutlivingTheirDeviceStayUsable shows with INDEX16.
    EXPECT_EQ(device->createIndexBuffer(64, 0, Format::A8R8G8B8, Pool::MANAGED, indices), Result::InvalidCall);
}

TEST_F(GfxNullResources, TextureLevelsHoldTheirPixels) {
    auto device = makeDevice();
    std::unique_ptr<Texture> texture;
    // Zero levels asks for the full chain down to 1x1. Each side halves on its own and stops at 1,
    // so the longer side decides the count.
    ASSERT_EQ(device->createTexture(16, 4, 0, 0, Format::A8R8G8B8, Pool::MANAGED, texture), Result::Ok);
    ASSERT_EQ(texture->levelCount(), 5u);  // 16x4, 8x2, 4x1, 2x1, 1x1
    SurfaceDesc desc;
    ASSERT_EQ(texture->levelDesc(2, desc), Result::Ok);
    EXPECT_EQ(desc.width, 4u);
    EXPECT_EQ(desc.height, 1u);
    // Five levels are numbered 0 to 4, so 5 is the first one past the chain.
    EXPECT_EQ(texture->levelDesc(5, desc), Result::InvalidCall);

    LockedRect locked;
    // Left 3, top 1, right 5, bottom 2, with right and bottom exclusive: two pixels in the second
    // row of the 8x2 level.
    const Rect rect{3, 1, 5, 2};
    ASSERT_EQ(texture->lockRect(1, locked, &rect, 0), Result::Ok);
    // The pitch belongs to the whole level, 8 pixels of 4 bytes, while bits points at the
    // rectangle's first pixel. The copy below therefore lands at x 3 and 4.
    EXPECT_EQ(locked.pitch, 32);
    const std::uint32_t colours[2] = {0x80112233u, 0xFF445566u};
    std::memcpy(locked.bits, colours, sizeof colours);
    ASSERT_EQ(texture->unlockRect(1), Result::Ok);

    Surface* level = texture->surfaceLevel(1);
    ASSERT_TRUE(level);
    EXPECT_EQ(readPixel(*level, 3, 1), 0x80112233u);
    EXPECT_EQ(readPixel(*level, 4, 1), 0xFF445566u);
    // The neighbour left of the rectangle must still be zero, both because the write may not spill
    // and because a new level starts out zeroed.
    EXPECT_EQ(readPixel(*level, 2, 1), 0u);
    EXPECT_EQ(readPixel(*level, 8, 0), std::nullopt);
    // The left edge is inside the 8 pixel width but the right edge is not; such a rectangle is
    // refused, not clipped.
    const Rect outside{6, 0, 9, 1};
    EXPECT_EQ(texture->lockRect(1, locked, &outside, 0), Result::InvalidCall);
    EXPECT_EQ(texture->surfaceLevel(5), nullptr);
}

TEST_F(GfxNullResources, TextureCreationRefusesWhatTheDeviceCannotMake) {
    auto device = makeDevice();
    std::unique_ptr<Texture> texture;
    struct Case {
        std::uint32_t width, height, levels, use;
        Format format;
        Pool pool;
    };
    // In order: no width, a width above the device's limit, more levels than 4x4, 2x2 and 1x1, a
    // render target outside the default pool, a render target in a compressed format, and a depth
    // format for a plain texture.
    for (const Case& c : {Case{0, 4, 1, 0, Format::A8R8G8B8, Pool::MANAGED},
                          Case{8192, 4, 1, 0, Format::A8R8G8B8, Pool::MANAGED},
                          Case{4, 4, 4, 0, Format::A8R8G8B8, Pool::MANAGED},  // only 3 levels exist
                          Case{4, 4, 1, usage::RENDERTARGET, Format::A8R8G8B8, Pool::MANAGED},
                          Case{4, 4, 1, usage::RENDERTARGET, Format::DXT1, Pool::DEFAULT},
                          Case{4, 4, 1, 0, Format::D24S8, Pool::MANAGED}}) {
        EXPECT_EQ(device->createTexture(c.width, c.height, c.levels, c.use, c.format, c.pool, texture),
                  Result::InvalidCall)
            << c.width << "x" << c.height << " levels " << c.levels;
        // The pointer starts empty and is shared by the cases, so this shows that a refusal hands
        // nothing out.
        EXPECT_FALSE(texture);
    }
}

TEST_F(GfxNullResources, OnlyLockableSurfacesLock) {
    auto device = makeDevice();
    std::unique_ptr<Texture> target, plain, dynamic;
    ASSERT_EQ(device->createTexture(8, 8, 1, usage::RENDERTARGET, Format::A8R8G8B8, Pool::DEFAULT, target), Result::Ok);
    ASSERT_EQ(device->createTexture(8, 8, 1, 0, Format::A8R8G8B8, Pool::DEFAULT, plain), Result::Ok);
    ASSERT_EQ(device->createTexture(8, 8, 1, usage::DYNAMIC, Format::A8R8G8B8, Pool::DEFAULT, dynamic), Result::Ok);
    LockedRect locked;
    EXPECT_EQ(target->lockRect(0, locked, nullptr, 0), Result::InvalidCall);
    EXPECT_EQ(plain->lockRect(0, locked, nullptr, 0), Result::InvalidCall);
    // The three textures differ only in usage, so dynamic usage is what makes one in the default
    // pool lockable.
    EXPECT_EQ(dynamic->lockRect(0, locked, nullptr, 0), Result::Ok);
}

TEST_F(GfxNullResources, ADynamicRenderTargetReadsBackWhatWasClearedIntoIt) {
    auto device = makeDevice();
    std::unique_ptr<Texture> target;
    // Both flags are needed: the first lets the texture be bound and cleared, the second lets it
    // be locked afterwards, which a render target without it refuses.
    ASSERT_EQ(device->createTexture(4, 4, 1, usage::RENDERTARGET | usage::DYNAMIC, Format::A8R8G8B8, Pool::DEFAULT,
                                    target),
              Result::Ok);
    ASSERT_EQ(device->setRenderTarget(0, target->surfaceLevel(0)), Result::Ok);
    ASSERT_EQ(device->clear({}, clear::TARGET, 0x80402010u, 1.0f, 0), Result::Ok);
    LockedRect locked;
    ASSERT_EQ(target->lockRect(0, locked, nullptr, lock::READONLY), Result::Ok);
    EXPECT_EQ(locked.pitch, 16);
    uint32_t pixel = 0;
    // The last pixel of the 4x4 level: three rows of 16 bytes and three pixels of 4 bytes give
    // offset 60 of 64.
    std::memcpy(&pixel, static_cast<const uint8_t*>(locked.bits) + 3 * 16 + 3 * 4, 4);
    EXPECT_EQ(pixel, 0x80402010u);
    EXPECT_EQ(target->unlockRect(0), Result::Ok);
}

TEST_F(GfxNullResources, DefaultPoolCountsAgainstVideoMemory) {
    // The limit has to be lowered before the device is made, so that the device starts out with 1
    // MiB.
    control->config().adapters[0].videoMemory = 1 << 20;
    // Automatic depth is switched off so that a depth surface cannot enter into the figures.
    auto device = makeDevice(windowedParams(false));
    // The back buffer is the device's own and not counted.
    const std::uint32_t before = device->availableTextureMem();
    EXPECT_EQ(before, 1u << 20);
    std::unique_ptr<Texture> big, half;
    // 1024 * 1024 * 4 bytes is 4 MiB against a limit of 1 MiB.
    EXPECT_EQ(device->createTexture(1024, 1024, 1, 0, Format::A8R8G8B8, Pool::DEFAULT, big),
              Result::OutOfVideoMemory);
    EXPECT_EQ(device->createTexture(1024, 1024, 1, 0, Format::A8R8G8B8, Pool::MANAGED, big), Result::Ok);
    ASSERT_EQ(device->createTexture(256, 256, 1, 0, Format::A8R8G8B8, Pool::DEFAULT, half), Result::Ok);
    // 1048576 - 262144 = 786432. The managed 4 MiB texture is still alive here, so this also shows
    // that its pool is not charged.
    EXPECT_EQ(device->availableTextureMem(), before - 256 * 256 * 4);
    std::unique_ptr<VertexBuffer> buffer;
    // Buffers draw on the same budget as textures: 1 MiB is asked for while 768 KiB are left.
    EXPECT_EQ(device->createVertexBuffer(1 << 20, 0, Pool::DEFAULT, buffer), Result::OutOfVideoMemory);
    // Destruction must give the bytes back at once. The buffer that then fits takes the whole
    // budget, so a request equal to what is left is allowed.
    half.reset();
    EXPECT_EQ(device->availableTextureMem(), before);
    EXPECT_EQ(device->createVertexBuffer(1 << 20, 0, Pool::DEFAULT, buffer), Result::Ok);
}

TEST_F(GfxNullResources, DestroyedResourcesAreUnbound) {
    auto device = makeDevice();
    std::unique_ptr<Texture> texture;
    std::unique_ptr<Texture> target;
    ASSERT_EQ(device->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::MANAGED, texture), Result::Ok);
    ASSERT_EQ(device->createTexture(4, 4, 1, usage::RENDERTARGET, Format::A8R8G8B8, Pool::DEFAULT, target),
              Result::Ok);
    // The device gets raw pointers while the test keeps ownership. Destroying a resource therefore
    // has to clear its binding, or the device would be left with a dangling pointer.
    ASSERT_EQ(device->setTexture(3, texture.get()), Result::Ok);
    ASSERT_EQ(device->setRenderTarget(0, target->surfaceLevel(0)), Result::Ok);
    texture.reset();
    target.reset();
    EXPECT_EQ(device->texture(3), nullptr);
    // Target slot 0 does not become empty like a texture stage; it falls back to the device's own
    // back buffer.
    EXPECT_EQ(device->renderTarget(0), device->backBuffer(0, 0));
}

TEST_F(GfxNullResources, ResourcesOutlivingTheirDeviceStayUsable) {
    auto device = makeDevice();
    std::unique_ptr<IndexBuffer> indices;
    ASSERT_EQ(device->createIndexBuffer(12, 0, Format::INDEX16, Pool::MANAGED, indices), Result::Ok);
    ASSERT_EQ(device->setIndices(indices.get()), Result::Ok);
    // The buffer is still bound at this point, so the device's teardown and the buffer's later
    // destruction must each cope with the other being gone.
    device.reset();
    void* data = nullptr;
    EXPECT_EQ(indices->lock(0, 0, data, 0), Result::Ok);
    EXPECT_EQ(indices->unlock(), Result::Ok);
    indices.reset();
    // The log is read after both are gone, so the test does not pin down which reset writes the
    // entry. The fixture's control object keeps the log alive.
    EXPECT_TRUE(control->logged("Release(device)"));
}

TEST_F(GfxNullResources, DxtTexturePixelsDecodeInSoftware) {
    auto device = makeDevice();
    std::unique_ptr<Texture> texture;
    ASSERT_EQ(device->createTexture(8, 4, 1, 0, Format::DXT1, Pool::MANAGED, texture), Result::Ok);
    LockedRect locked;
    ASSERT_EQ(texture->lockRect(0, locked, nullptr, 0), Result::Ok);
    EXPECT_EQ(locked.pitch, 16);  // two blocks of 8 bytes
    // Block 0 all white (index 0), block 1 all pure blue (index 1).
    const std::uint8_t blocks[16] = {0xFF, 0xFF, 0x1F, 0x00, 0, 0, 0, 0,
                                     0xFF, 0xFF, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55};
    std::memcpy(locked.bits, blocks, sizeof blocks);
    ASSERT_EQ(texture->unlockRect(0), Result::Ok);
    // Pixel (1, 2) lies in the first block and (6, 3) in the second. There 0x55 is the two-bit
    // index 1 four times over, which picks the second endpoint, 0x001F.
    EXPECT_EQ(readPixel(*texture->surfaceLevel(0), 1, 2), 0xFFFFFFFFu);
    EXPECT_EQ(readPixel(*texture->surfaceLevel(0), 6, 3), 0xFF0000FFu);
    // Compressed levels lock in whole 4x4 blocks, and a left edge of 2 cuts through the first one.
    const Rect unaligned{2, 0, 4, 4};
    EXPECT_EQ(texture->lockRect(0, locked, &unaligned, 0), Result::InvalidCall);
}

TEST_F(GfxNullResources, ClearFillsTheTargetInsideTheViewport) {
    auto device = makeDevice();
    // The viewport covers columns 8 to 23 and rows 4 to 11; the pixels read below sit just inside
    // and just outside those edges.
    ASSERT_EQ(device->setViewport({8, 4, 16, 8, 0.0f, 1.0f}), Result::Ok);
    // Clearing depth works here because the default parameters ask for an automatic depth buffer.
    ASSERT_EQ(device->clear({}, clear::TARGET | clear::ZBUFFER, 0x80FF0000u, 1.0f, 0), Result::Ok);
    Surface& back = *device->backBuffer(0, 0);
    EXPECT_EQ(readPixel(back, 8, 4), 0xFFFF0000u);  // X8R8G8B8 reads opaque
    EXPECT_EQ(readPixel(back, 23, 11), 0xFFFF0000u);
    EXPECT_EQ(readPixel(back, 24, 11), 0xFF000000u);
    EXPECT_EQ(readPixel(back, 7, 4), 0xFF000000u);

    const Rect corner{0, 0, 10, 5};
    // Rectangles are cut to the viewport. This one spans x 0 to 9 and y 0 to 4, so only (8, 4) and
    // (9, 4) turn green.
    ASSERT_EQ(device->clear({&corner, 1}, clear::TARGET, 0xFF00FF00u, 1.0f, 0), Result::Ok);
    EXPECT_EQ(readPixel(back, 9, 4), 0xFF00FF00u);  // inside both
    EXPECT_EQ(readPixel(back, 10, 4), 0xFFFF0000u);
    EXPECT_EQ(device->setViewport({60, 0, 8, 8, 0.0f, 1.0f}), Result::InvalidCall);  // past the target
}

TEST_F(GfxNullResources, RenderTargetsCopyIntoSystemMemory) {
    auto device = makeDevice();
    std::unique_ptr<Surface> target, copy, wrongSize;
    // The false makes the target not lockable, so its contents can be seen only by copying them
    // out.
    ASSERT_EQ(device->createRenderTarget(16, 16, Format::A8R8G8B8, 0, 0, false, target), Result::Ok);
    ASSERT_EQ(device->createOffscreenPlainSurface(16, 16, Format::A8R8G8B8, Pool::SYSTEMMEM, copy), Result::Ok);
    ASSERT_EQ(device->createOffscreenPlainSurface(8, 16, Format::A8R8G8B8, Pool::SYSTEMMEM, wrongSize), Result::Ok);
    ASSERT_EQ(device->setRenderTarget(0, target.get()), Result::Ok);
    ASSERT_EQ(device->clear({}, clear::TARGET, 0x40302010u, 1.0f, 0), Result::Ok);
    EXPECT_EQ(readPixel(*target, 0, 0), std::nullopt);  // not lockable
    ASSERT_EQ(device->getRenderTargetData(target.get(), copy.get()), Result::Ok);
    EXPECT_EQ(readPixel(*copy, 15, 15), 0x40302010u);
    EXPECT_EQ(device->getRenderTargetData(target.get(), wrongSize.get()), Result::InvalidCall);
    // The direction is fixed: the source must be a render target and the destination a system
    // memory surface.
    EXPECT_EQ(device->getRenderTargetData(copy.get(), target.get()), Result::InvalidCall);
}

TEST_F(GfxNullResources, StretchRectScalesBetweenTargets) {
    auto device = makeDevice();
    std::unique_ptr<Surface> small, copy;
    ASSERT_EQ(device->createRenderTarget(2, 2, Format::X8R8G8B8, 0, 0, true, small), Result::Ok);
    ASSERT_EQ(device->createOffscreenPlainSurface(2, 2, Format::X8R8G8B8, Pool::SYSTEMMEM, copy), Result::Ok);
    const Rect left{0, 0, 32, 32};
    ASSERT_EQ(device->clear({&left, 1}, clear::TARGET, 0xFF0000FFu, 1.0f, 0), Result::Ok);
    // Null rectangles stand for the whole surfaces. 64x32 shrinks to 2x2, so each result pixel
    // covers 32x16 source pixels: column 0 falls entirely in the blue half, column 1 in the black
    // one.
    ASSERT_EQ(device->stretchRect(device->backBuffer(0, 0), nullptr, small.get(), nullptr, TextureFilter::NONE),
              Result::Ok);
    EXPECT_EQ(readPixel(*small, 0, 1), 0xFF0000FFu);
    EXPECT_EQ(readPixel(*small, 1, 0), 0xFF000000u);
    EXPECT_EQ(device->stretchRect(small.get(), nullptr, copy.get(), nullptr, TextureFilter::NONE),
              Result::InvalidCall);  // not into system memory
}

}  // namespace
}  // namespace gfxtest
