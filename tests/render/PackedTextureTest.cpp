// Packed ".dds" textures in each form a package may hold a file: bare bytes,
// a stored block and a compressed block.

#include "render/textures/DXFileTextureHandler.h"
#include "tests/render/TextureFixture.h"

namespace texturetest {
namespace {

using packwriter::BlockMode;

class PackedTextureTest : public TextureTest {
protected:
    // Makes the texture of a packed file through a handler of kind 0 (a packed ".dds").
    DXTextureHandler* handlerOf(const char* name)
    {
        DXTextureHandler* handler = textures.lookup(name, 0, false);
        if (handler)
            handler->kind = 0;
        return handler;
    }
};

TEST_F(PackedTextureTest, EveryBlockFormLoadsAndReadsItsAlpha)
{
    // DXT5 has alpha; the information read from the file sets the flag.
    const packwriter::Bytes image = solidDds(DdsFormat::DXT5, 16, 8, 0x80FF0000u);
    const std::pair<const char*, BlockMode> forms[] = {
        {"bare", BlockMode::Raw}, {"stored", BlockMode::Stored}, {"packed", BlockMode::Zlib}};
    packwriter::Package package;
    for (const auto& [name, mode] : forms)
        package.add(".dds", "", name, packwriter::makeBlock(image, mode, 9), BlockMode::Raw);
    usePackage(package);
    useDevice();

    for (const auto& [name, mode] : forms) {
        SCOPED_TRACE(name);
        DXTextureHandler* handler = handlerOf(name);
        ASSERT_NE(handler, nullptr);
        handler->stateFlags = 0;
        LogWatch watch;
        handler->readInfo();
        EXPECT_EQ(handler->stateFlags & (texturestate::HasAlpha | texturestate::InfoRead),
                  texturestate::HasAlpha | texturestate::InfoRead);
        ASSERT_TRUE(handler->allocate()) << ::testing::PrintToString(watch.texts());
        const gfx::SurfaceDesc desc = levelDesc(*handler);
        EXPECT_EQ(desc.width, 16u);
        EXPECT_EQ(desc.height, 8u);
        EXPECT_EQ(desc.format, gfx::Format::DXT5);
        EXPECT_TRUE(watch.texts().empty()) << ::testing::PrintToString(watch.texts());
    }
}

TEST_F(PackedTextureTest, ADamagedCompressedBlockFailsCleanly)
{
    packwriter::Bytes block = packwriter::makeBlock(solidDds(DdsFormat::DXT1, 16, 16), BlockMode::Zlib, 9);
    // The first deflate byte after the 9-byte header and the 2-byte zlib header: a
    // final block of the reserved type.
    ASSERT_GT(block.size(), 12u);
    block[11] = 0xFF;
    packwriter::Package package;
    package.add(".dds", "", "broken", block, BlockMode::Raw);
    usePackage(package);
    useDevice();
    DXTextureHandler* handler = handlerOf("broken");
    ASSERT_NE(handler, nullptr);
    LogWatch watch;
    EXPECT_FALSE(handler->allocate());
    EXPECT_EQ(control->callCount("CreateTexture"), 0u);
    EXPECT_TRUE(watch.saw("Can't decompress memory stream data"));
    EXPECT_EQ(handler->texture, nullptr);
}

} // namespace
} // namespace texturetest
