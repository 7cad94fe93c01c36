#include "tools/demodata/DemoTorch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "tools/demodata/DemoGate.h"
#include "tools/demodata/DemoScene.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/ParticleWriter.h"

namespace demodata {

namespace {

constexpr const char* TorchEffect = "torch";
constexpr const char* GlowEffect = "torch_glow";
constexpr const char* SmokeEffect = "torch_smoke";
constexpr const char* FlameFrames = "torch_flames";
constexpr const char* SparkPicture = "torch_spark";
constexpr const char* GlowPicture = "torch_glow";
constexpr const char* SmokePicture = "torch_smoke";
// The flames' picture: four frames one above the other, each a quarter of it.
constexpr int32_t FlameFrameCount = 4;
// Billboards that turn to face the camera, and ones drawn along their motion.
constexpr int32_t FacingCamera = 0;
constexpr int32_t AlongMotion = 2;
// Sparks fall with gravity and slow with a drag of the square of their speed.
constexpr int32_t SquareDrag = 3;
// Too many points: the oldest go (1), or any of them (2).
constexpr int32_t ReplaceOldest = 1;
constexpr int32_t ReplaceAny = 2;
// Frames that run at their own rate from a random first frame.
constexpr int32_t RunningFrames = 1;
// A still effect: one point on the particle, no emitter.
constexpr uint32_t StillKind = 0;

uint32_t torchArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// A picture `width` x `height` whose pixels `texel` gives from their column and row.
template <class Texel>
packwriter::Bytes torchPicture(uint32_t width, uint32_t height, Texel texel)
{
    std::vector<uint32_t> texels(std::size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            texels[std::size_t{y} * width + x] = texel(x, y);
    }
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, width, height};
    image.levels.push_back(packwriter::ddsLevel(image.format, texels, width, height));
    return packwriter::ddsFile(image);
}

// A round spot in a square of `side`, fading to clear at `radius` (a share of
// half the side) from its middle.
packwriter::Bytes spot(uint32_t side, float radius, uint32_t r, uint32_t g, uint32_t b)
{
    return torchPicture(side, side, [=](uint32_t x, uint32_t y) {
        const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(side) * 2.0f - 1.0f;
        const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(side) * 2.0f - 1.0f;
        const float fade = std::max(0.0f, 1.0f - std::sqrt(u * u + v * v) / radius);
        return torchArgb(static_cast<uint32_t>(255.0f * fade), r, g, b);
    });
}

// Four tongues of flame, one a frame, each taller than the one before.
packwriter::Bytes flameFrames()
{
    constexpr uint32_t side = 16;
    return torchPicture(side, side * FlameFrameCount, [](uint32_t x, uint32_t y) {
        const float frame = static_cast<float>(y / side);
        const float u = (static_cast<float>(x) + 0.5f) / side * 2.0f - 1.0f;
        const float v = (static_cast<float>(y % side) + 0.5f) / side;
        const float width = (1.0f - v) * (0.5f + 0.1f * frame);
        return std::fabs(u) < width ? torchArgb(0xFF, 0xFF, 0x80 + static_cast<uint32_t>(0x60 * v), 0x20) : 0u;
    });
}

// Tongues of flame licking up from the torch's head, running through their
// frames and turning a little, and sparks flying off it that fall, slow and
// stretch along their way, left behind where they flew off.
packwriter::ParticleEffectSpec torchEffect()
{
    packwriter::ParticleEffectSpec effect;
    effect.name = TorchEffect;
    packwriter::ParticleLayerSpec& flames = effect.layers.emplace_back();
    flames.name = "flames";
    flames.emitShape = 1;
    flames.innerRadius = 0.03f;
    flames.outerRadius = 0.1f;
    flames.emitOffset = {0.0f, TorchHeight, 0.0f};
    flames.cumulativeA = packwriter::particleRamp(0.0, 24.0);
    flames.cumulativeB = packwriter::particleRamp(0.0, 24.0);
    flames.lifeMin = packwriter::particleConstant(0.4);
    flames.lifeMax = packwriter::particleConstant(0.7);
    flames.velocityY = packwriter::particleConstant(0.8);
    flames.velocitySpread = {0.1f, 0.1f, 0.1f};
    flames.frameMode = RunningFrames;
    flames.frameCount = FlameFrameCount;
    flames.cellHeight = 1.0f / FlameFrameCount;
    flames.frameRateMin = 6.0f;
    flames.frameRateMax = 10.0f;
    flames.randomStartFrame = 1;
    flames.randomFrameDirection = 1;
    flames.randomMirrorU = 1;
    flames.angleMin = -0.3f;
    flames.angleMax = 0.3f;
    flames.randomRotation = 1;
    flames.rotation = packwriter::particleRamp(0.0, 0.5);
    flames.size = packwriter::particleRamp(0.3, 0.05);
    flames.green = packwriter::particleRamp(0.8, 0.3);
    flames.blue = packwriter::particleConstant(0.2);
    flames.alpha = packwriter::particleRamp(1.0, 0.0);
    flames.boxMin = {-0.3f, TorchHeight - 0.2f, -0.3f};
    flames.boxMax = {0.3f, TorchHeight + 0.8f, 0.3f};
    flames.maxPoints = 30;
    flames.billboardMode = FacingCamera;
    flames.material.textures[0] = packwriter::textureNamed(FlameFrames);

    packwriter::ParticleLayerSpec& sparks = effect.layers.emplace_back();
    sparks.name = "sparks";
    sparks.emitShape = 0;
    sparks.boxMin = {-0.05f, TorchHeight, -0.05f};
    sparks.boxMax = {0.05f, TorchHeight + 0.1f, 0.05f};
    sparks.cumulativeA = packwriter::particleRamp(0.0, 20.0);
    sparks.cumulativeB = packwriter::particleRamp(0.0, 20.0);
    sparks.lifeMin = packwriter::particleConstant(0.6);
    sparks.lifeMax = packwriter::particleConstant(1.0);
    sparks.velocityY = packwriter::particleConstant(1.0);
    sparks.speedMin = packwriter::particleConstant(0.5);
    sparks.speedMax = packwriter::particleConstant(1.5);
    sparks.gravity = 3.0f;
    sparks.drag = 0.4f;
    sparks.dragMode = SquareDrag;
    sparks.stretch = 1;
    sparks.stretchCurve = packwriter::particleConstant(0.2);
    sparks.billboardMode = AlongMotion;
    sparks.worldSpace = 1;
    sparks.size = packwriter::particleConstant(0.04);
    sparks.green = packwriter::particleRamp(0.9, 0.4);
    sparks.blue = packwriter::particleConstant(0.3);
    sparks.maxPoints = TorchSparks;
    sparks.replaceMethod = ReplaceOldest;
    sparks.material.textures[0] = packwriter::textureNamed(SparkPicture);
    return effect;
}

// The torch's glow: one still spot on the torch's head, drawn a little nearer
// the camera so that the post does not cut it.
packwriter::ParticleEffectSpec glowEffect()
{
    packwriter::ParticleEffectSpec effect;
    effect.name = GlowEffect;
    effect.kind = StillKind;
    packwriter::ParticleLayerSpec& glow = effect.layers.emplace_back();
    glow.name = "glow";
    glow.scaleFactor = 0.8f;
    glow.cameraOffset = -0.2f;
    glow.colour = {1.0f, 0.7f, 0.3f, 0.6f};
    glow.material.textures[0] = packwriter::textureNamed(GlowPicture);
    return effect;
}

// Grey smoke rising slowly from the wet torch, spreading as it fades; it
// stays where it rose, and a full layer drops any of its puffs for a new one.
packwriter::ParticleEffectSpec smokeEffect()
{
    packwriter::ParticleEffectSpec effect;
    effect.name = SmokeEffect;
    packwriter::ParticleLayerSpec& smoke = effect.layers.emplace_back();
    smoke.name = "smoke";
    smoke.emitShape = 1;
    smoke.outerRadius = 0.1f;
    smoke.emitOffset = {0.0f, TorchHeight, 0.0f};
    smoke.cumulativeA = packwriter::particleRamp(0.0, 16.0);
    smoke.cumulativeB = packwriter::particleRamp(0.0, 16.0);
    smoke.lifeMin = packwriter::particleConstant(1.5);
    smoke.lifeMax = packwriter::particleConstant(2.0);
    smoke.velocityY = packwriter::particleConstant(0.6);
    smoke.velocitySpread = {0.15f, 0.0f, 0.15f};
    smoke.drag = 0.3f;
    smoke.dragMode = 0;
    smoke.worldSpace = 1;
    smoke.randomMirrorU = 1;
    smoke.randomMirrorV = 1;
    smoke.size = packwriter::particleRamp(0.2, 0.8);
    smoke.red = packwriter::particleConstant(0.5);
    smoke.green = packwriter::particleConstant(0.5);
    smoke.blue = packwriter::particleConstant(0.5);
    smoke.alpha = packwriter::particleRamp(0.6, 0.0);
    smoke.boxMin = {-0.5f, TorchHeight, -0.5f};
    smoke.boxMax = {0.5f, TorchHeight + 2.0f, 0.5f};
    smoke.maxPoints = 20;
    smoke.replaceMethod = ReplaceAny;
    smoke.material.textures[0] = packwriter::textureNamed(SmokePicture);
    return effect;
}

} // namespace

packwriter::LightRecord torchLight()
{
    packwriter::LightRecord light;
    light.name = TorchLightName;
    light.colour = {1.0f, 0.6f, 0.25f};
    light.radius = TorchLightRadius;
    light.world[9] = GateHinge[0];
    light.world[10] = GateHinge[1];
    light.world[11] = GateHinge[2];
    // Morning and day give it no light set: it lights nothing then.
    const std::string evening = std::string(SceneName) + "_default";
    light.lightSets = {"", "", evening, evening};
    return light;
}

std::vector<packwriter::PoseSpec> torchWaypoints()
{
    const std::string post = std::string("--") + GatePost;
    packwriter::PoseSpec torch;
    torch.type = 4;
    torch.name = TorchName + post;
    torch.resource = TorchEffect;
    // The post places a particle that follows it: the pose's own place, the
    // scene's origin, is not used.

    // Made hidden ("-"): the rain shows it. Hidden, it is not moved by the
    // post until then, so its pose stands at the post.
    packwriter::PoseSpec smoke = torch;
    smoke.name = TorchSmokeName + post;
    smoke.resource = std::string("-") + SmokeEffect;
    smoke.matrix[9] = GateHinge[0];
    smoke.matrix[10] = GateHinge[1];
    smoke.matrix[11] = GateHinge[2];
    // The glow does not follow the post: it stands at the torch's head.
    packwriter::PoseSpec glow = torch;
    glow.name = TorchGlowName;
    glow.resource = GlowEffect;
    glow.matrix[9] = GateHinge[0];
    glow.matrix[10] = GateHinge[1] + TorchHeight;
    glow.matrix[11] = GateHinge[2];
    glow.size = {0.5f, 0.5f, 0.5f};
    // Named like the scene's light, the pose takes that light over and sets
    // it at the torch's head.
    packwriter::PoseSpec light = glow;
    light.type = 5;
    light.name = std::string(SceneName) + "." + TorchLightName;
    light.resource.clear();
    light.size = {1.0f, 1.0f, 1.0f};
    return {torch, glow, smoke, light};
}

std::vector<File> torchFiles()
{
    return {
        {std::string(TorchEffect) + ".effect", packwriter::particleEffectFile(torchEffect())},
        {std::string(GlowEffect) + ".effect", packwriter::particleEffectFile(glowEffect())},
        {std::string(SmokeEffect) + ".effect", packwriter::particleEffectFile(smokeEffect())},
        {std::string(FlameFrames) + ".dds", flameFrames()},
        {std::string(SparkPicture) + ".dds", spot(8, 1.0f, 0xFF, 0xE0, 0x80)},
        {std::string(GlowPicture) + ".dds", spot(16, 1.0f, 0xFF, 0xB0, 0x50)},
        {std::string(SmokePicture) + ".dds", spot(16, 0.9f, 0x80, 0x80, 0x80)},
    };
}

} // namespace demodata
