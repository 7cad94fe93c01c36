#include "tools/demodata/DemoProps.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/demodata/DemoBoxes.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/ModelWriter.h"

namespace demodata {

namespace {

constexpr const char* FrameTexture = "lantern_frame";
constexpr const char* GlassTexture = "lantern_glass";
constexpr const char* FenceTexture = "fence_wood";
constexpr uint32_t FenceColour = 0xFF6A4A2Au;
// The fence's wood wet in the rain (texture set 2).
constexpr uint32_t WetFenceColour = 0xFF3A2A1Au;
// Lit by the scene's lights.
constexpr int32_t LanternMaterial = 12;
// The pictures: dark iron, dull glass, and the glass with the flame behind
// it; in the rain (texture set 2) the iron shines wet and the burning glass is
// dimmed by drops.
constexpr uint32_t FrameColour = 0xFF202020u;
constexpr uint32_t GlassColour = 0xFF404850u;
constexpr uint32_t BurningColour = 0xFFFFC040u;
constexpr uint32_t WetFrameColour = 0xFF405068u;
constexpr uint32_t WetBurningColour = 0xFFD0A050u;
// The glass flaring up while the player aims at the lantern (texture set 3).
constexpr uint32_t FlareColour = 0xFFFFF0A0u;

// The lantern's parts hanging from the grip: the iron foot, the glass above
// it, the handle up to the grip and the iron shutter over the glass's front.
packwriter::ModelRecord lanternModel()
{
    const float z = LanternSide;
    const float foot = -LanternDrop;
    const std::array<std::array<std::array<float, 3>, 2>, 4> boxes{{
        {{{-0.1f, foot, z - 0.1f}, {0.1f, foot + 0.06f, z + 0.1f}}},
        {{{-0.08f, foot + 0.06f, z - 0.08f}, {0.08f, foot + 0.38f, z + 0.08f}}},
        {{{-0.02f, foot + 0.38f, z - 0.02f}, {0.02f, 0.0f, z + 0.02f}}},
        {{{0.08f, foot + 0.06f, z - 0.09f}, {0.1f, foot + 0.38f, z + 0.09f}}},
    }};
    const char* textures[4] = {FrameTexture, GlassTexture, FrameTexture, FrameTexture};
    packwriter::ModelRecord model;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        packwriter::ElementRecord element;
        element.name = LanternElements[i];
        element.flags = 0x2; // the empty levels have no root bone
        const BoxCorners box{boxes[i][0], boxes[i][1]};
        element.lods[0] = boxesMesh({&box, 1}, LanternMaterial, textures[i]);
        model.elements.push_back(element);
    }
    // The zone "look" round the glass, its spot in the glass's middle, where
    // the player can act on the lantern.
    packwriter::ActionRecord look;
    look.name = LanternLook;
    look.action2parent = translationTo(0.0f, foot + 0.22f, z);
    look.size = {0.1f, 0.16f, 0.1f};
    model.headerActions.push_back(look);
    model.dataActions.push_back(look);
    return model;
}

// A fence post: one box of wood standing on its origin. Its mesh has no bones,
// so the posts, all of one model, are drawn together as one group.
packwriter::ModelRecord fencePostModel()
{
    const BoxCorners post{{-0.06f, 0.0f, -0.06f}, {0.06f, 0.9f, 0.06f}};
    packwriter::MeshRecord mesh = boxesMesh({&post, 1}, LanternMaterial, FenceTexture);
    mesh.bones.clear();
    packwriter::ModelRecord model;
    packwriter::ElementRecord element;
    element.name = "post";
    element.flags = 0x2;
    element.lods[0] = mesh;
    model.elements.push_back(element);
    return model;
}

packwriter::Bytes lanternPicture(uint32_t colour)
{
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, 4, 4};
    image.levels.push_back(packwriter::ddsLevel(image.format, std::vector<uint32_t>(16, colour), 4, 4));
    return packwriter::ddsFile(image);
}

} // namespace

std::vector<packwriter::ModelPlacementSpec> propsModels()
{
    // The lantern stands on the ground on the hero's far side at the start.
    packwriter::ModelPlacementSpec lantern;
    lantern.instance = LanternName;
    lantern.model = LanternName;
    lantern.world = translationTo(-3.6f, -1.0f + LanternDrop, 2.5f - LanternSide);
    std::vector<packwriter::ModelPlacementSpec> placed{lantern};
    for (std::size_t i = 0; i < FencePosts; ++i) {
        packwriter::ModelPlacementSpec post;
        post.instance = "fence_" + std::to_string(i + 1);
        post.model = FencePost;
        post.world = translationTo(FenceStart[0] + static_cast<float>(i) * FenceSpacing, FenceStart[1], FenceStart[2]);
        placed.push_back(post);
    }
    return placed;
}

std::vector<packwriter::PoseSpec> propsWaypoints()
{
    packwriter::PoseSpec post;
    post.name = LanternPost;
    post.matrix = translationTo(LanternPostPlace[0], LanternPostPlace[1], LanternPostPlace[2]);
    return {post};
}

std::vector<File> propsFiles()
{
    const std::string lantern = LanternName;
    return {
        {lantern + ".mh4", packwriter::modelHeader(lanternModel())},
        {lantern + ".mx4", packwriter::modelData(lanternModel())},
        {std::string(FencePost) + ".mh4", packwriter::modelHeader(fencePostModel())},
        {std::string(FencePost) + ".mx4", packwriter::modelData(fencePostModel())},
        {std::string(FenceTexture) + ".dds", lanternPicture(FenceColour)},
        {std::string(FenceTexture) + "-m02.dds", lanternPicture(WetFenceColour)},
        {std::string(FrameTexture) + ".dds", lanternPicture(FrameColour)},
        {std::string(GlassTexture) + ".dds", lanternPicture(GlassColour)},
        {std::string(GlassTexture) + "-m01.dds", lanternPicture(BurningColour)},
        {std::string(FrameTexture) + "-m02.dds", lanternPicture(WetFrameColour)},
        {std::string(GlassTexture) + "-m02.dds", lanternPicture(WetBurningColour)},
        {std::string(GlassTexture) + "-m03.dds", lanternPicture(FlareColour)},
    };
}

} // namespace demodata
