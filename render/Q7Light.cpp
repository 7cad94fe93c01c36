/*
 * Reads, writes, copies and exports light descriptions and keeps their derived geometry in step
 * with the stored fields. The base class handles the fields shared by both kinds and calls the
 * kind's own body, texture and geometry methods for the rest. Stored data passes through create,
 * the shared fields and readBody, and then updateGeometry derives the inverse matrices, ranges and
 * bounds. Textures are loaded separately by allocate and must be given back by deallocate before
 * the light is destroyed; the Allocated flag records which state the light is in.
 */
#include "render/Q7Light.h"

#include <cstring>

#include "core/DataStream.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/XmlDocument.h"
#include "render/textures/DXTextureHandler.h"
#include "render/textures/TextureManager.h"

namespace {

// Flags that only mean something while the game runs.
constexpr uint32_t RunTimeFlags = lightflag::OnStack | lightflag::Allocated | lightflag::RunTime9;

// A value past the table gives an empty string, so the XML attribute is still written.
const char* materialName(uint32_t value)
{
    static constexpr const char* names[] = {"Exterior", "Interior", "Both"};
    return value < 3 ? names[value] : "";
}

const char* modeName(uint32_t value)
{
    static constexpr const char* names[] = {"none", "hollywood"};
    return value < 2 ? names[value] : "";
}

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A reference that already has a handler counts as loaded and is not loaded a second time, so its
// hold on the texture is not doubled.
bool loadReference(TextureHandlerRef& reference, TextureManager& manager, uint32_t quality)
{
    return reference.handler || reference.allocateWithQuality(manager, quality, 0, 0, true, false);
}

// The copy of a reference: the same names and modes, with a hold of its own on
// the texture the source has loaded, so each can be released without the other.
// False when the source holds a texture the copy could not load.
bool copyReference(TextureHandlerRef& copy, const TextureHandlerRef& source)
{
    copy.assign(source);
    // Whatever assign left here, the copy starts without a handler; otherwise loadReference would
    // take the reference for loaded and the copy would have no hold of its own.
    copy.handler = nullptr;
    copy.frames.clear();
    copy.currentFrame = 0;
    TextureHandlerRef::noteChange();
    if (!source.handler)
        return true;
    // The source's handler names the manager that loaded it, so clone needs no manager argument.
    TextureManager& manager = source.handler->manager();
    return loadReference(copy, manager, manager.adapter().textureQuality);
}

} // namespace

void readLightRadiusConfig(IniFile& config, LightRadiusSettings& out)
{
    config.category("render_ffp").variable("ffp_light_touch_radius_mult", true).getFloat(out.touchRadiusMult, 3.0f);
}

// One object shared by all point lights. A change shows at once in effectiveRadius, but a light's
// sphere and inverseRadius follow only when its updateGeometry runs again.
LightRadiusSettings& Q7Light::radiusSettings()
{
    static LightRadiusSettings settings;
    return settings;
}

std::unique_ptr<Q7Light> Q7Light::create(uint32_t kind)
{
    if (kind == PointKind)
        return std::make_unique<Q7Light_POINT>();
    if (kind == DirectKind)
        return std::make_unique<Q7Light_DIRECT>();
    return nullptr;
}

// Nothing is released here: the textures belong to the derived classes, whose parts are already
// destroyed, and there is no manager to hand them back to. The destructor can only log the missing
// step.
Q7Light::~Q7Light()
{
    if (flags & lightflag::Allocated)
        engineLog().error("Can't right delete light [%s]: deallocate first", name);
    if (flags & lightflag::OnStack)
        engineLog().error("Can't right delete light [%s]: pop from lights stack first", name);
}

bool Q7Light::allocate(TextureManager& manager)
{
    if (flags & lightflag::Allocated)
        return engineLog().error("Can't allocate light [%s]: Already allocated", name);
    if (!loadTextures(manager, manager.adapter().textureQuality)) {
        // An unallocated light is never deallocated: it keeps nothing loaded.
        releaseTextures(manager);
        return false;
    }
    // Set only once every texture is loaded, since deallocate relies on this flag to know that
    // there is something to release.
    flags |= lightflag::Allocated;
    return true;
}

bool Q7Light::deallocate(TextureManager& manager)
{
    if (!(flags & lightflag::Allocated))
        return engineLog().error("Can't deallocate light [%s]: allocate first", name);
    releaseTextures(manager);
    flags &= ~lightflag::Allocated;
    return true;
}

// The light is built in a local pointer and handed to `out` only after the last step, so a caller
// never sees one that is half read. The order of the fields must match write.
int Q7Light::read(DataStream& stream, std::unique_ptr<Q7Light>& out)
{
    out.reset();
    uint32_t magic = 0;
    uint32_t kind = 0;
    int total = streamio::readAll(stream, magic, kind);
    if (total < 0)
        return total;
    if (magic != Magic)
        return -1;
    std::unique_ptr<Q7Light> light = create(kind);
    if (!light)
        return -1;
    std::array<uint8_t, ReservedBytes> reserved{};
    if (!streamio::accumulate(total, streamio::readAll(stream, light->colour, light->flags, reserved)))
        return total;
    // Stored run-time bits mean nothing for a new object. They go before the names are read
    // because a later early return destroys the light, and its destructor logs an error for
    // OnStack or Allocated.
    light->flags &= ~RunTimeFlags;
    if (!streamio::accumulate(total, streamio::readString8(stream, light->name)))
        return total;
    // The stored Shadow and Fill bits are ignored and derived from the name, with case mattering:
    // "shadow_lamp" sets Shadow, "fill_a" sets Fill, while "fill" or "Shadow" sets neither.
    // Renaming a light can therefore change its behaviour at the next read.
    light->flags &= ~(lightflag::Shadow | lightflag::Fill);
    if (startsWith(light->name, "shadow"))
        light->flags |= lightflag::Shadow;
    if (startsWith(light->name, "fill_"))
        light->flags |= lightflag::Fill;
    if (!streamio::accumulate(total, streamio::readString8(stream, light->boneName)) ||
        !streamio::accumulate(total, streamio::read(stream, light->local)))
        return total;
    // Only the names are in the stream; word0 and word1 stay zero in a light that was read.
    for (LightSetName& set : light->lightSets) {
        if (!streamio::accumulate(total, streamio::readString8(stream, set.name)))
            return total;
    }
    if (!streamio::accumulate(total, streamio::readAll(stream, light->material, light->mode)) ||
        !streamio::accumulate(total, light->readBody(stream)))
        return total;
    // The body holds only the world matrix and the sizes. Bounds, inverse matrix and inverse range
    // are not stored and would keep their defaults without this call.
    light->updateGeometry();
    light->flags &= ~(lightflag::OnStack | lightflag::Allocated);
    out = std::move(light);
    return total;
}

std::unique_ptr<Q7Light> Q7Light::createFromHeader(DataStream& stream, const char*, int& status, TextureManager&)
{
    std::unique_ptr<Q7Light> light;
    status = read(stream, light);
    return light;
}

// The mirror of read: a field added or moved here must be added or moved there too. The flags are
// written as they stand, run-time bits included, and it is read that drops them.
int Q7Light::write(DataStream& stream) const
{
    const std::array<uint8_t, ReservedBytes> reserved{};
    int total = streamio::writeAll(stream, Magic, kind(), colour, flags, reserved);
    if (total < 0 || !streamio::accumulate(total, streamio::writeString8(stream, name)) ||
        !streamio::accumulate(total, streamio::writeString8(stream, boneName)) ||
        !streamio::accumulate(total, streamio::write(stream, local)))
        return total;
    for (const LightSetName& set : lightSets) {
        if (!streamio::accumulate(total, streamio::writeString8(stream, set.name)))
            return total;
    }
    // A failure in the body needs no branch of its own, because accumulate leaves the negative
    // result in total.
    if (streamio::accumulate(total, streamio::writeAll(stream, material, mode)))
        streamio::accumulate(total, writeBody(stream));
    return total;
}

// The flags are copied whole, Allocated included, although no texture is copied here. Each clone
// must therefore load its own textures and take the flag back when that fails. The inverse matrix
// is copied too, so a clone needs no updateGeometry.
void Q7Light::copyTo(Q7Light& target) const
{
    target.flags = flags;
    target.colour = colour;
    std::memcpy(target.name, name, sizeof name);
    std::memcpy(target.boneName, boneName, sizeof boneName);
    target.local = local;
    target.lightSets = lightSets;
    target.material = material;
    target.mode = mode;
    target.world = world;
    target.radius = radius;
    target.inverseWorld_ = inverseWorld_;
}

void Q7Light::writeXml(XmlNode& parent, int index) const
{
    XmlNode& node = parent.addChild("light");
    node.setAttribute("No", "%i", index);
    node.setAttribute("id", "%s", name);
    node.setAttribute("bone", "%s", boneName);
    node.setAttribute("type", "%s", kind() == PointKind ? "Point" : "Direct");
    node.setAttribute("material", "%s", materialName(material));
    node.setAttribute("mode", "%s", modeName(mode));
    XmlNode& diffuse = node.addChild("diffuse");
    diffuse.setAttribute("class", "RGBColor");
    diffuse.setAttribute("r", "%f", colour[0]);
    diffuse.setAttribute("g", "%f", colour[1]);
    diffuse.setAttribute("b", "%f", colour[2]);
    XmlNode& sets = node.addChild("lightset");
    for (int time = 0; time < TimesOfDay; ++time)
        sets.addTextChild(TimeOfDayNames[time], "%s", lightSets[static_cast<std::size_t>(time)].name);
    writeXmlData(node.addChild("data"));
}

void Q7Light::setWorldMatrix(const Matrix43& matrix)
{
    world = matrix;
    updateGeometry();
}

void Q7Light::setRadius(float value)
{
    radius = value;
    updateGeometry();
}

std::unique_ptr<Q7Light> Q7Light_POINT::clone() const
{
    auto copy = std::make_unique<Q7Light_POINT>();
    copyTo(*copy);
    // A source without a loaded texture also succeeds here, so the flag is cleared only when a
    // texture that the source holds could not be loaded for the copy.
    if (!copyReference(copy->textureRef, textureRef))
        copy->flags &= ~lightflag::Allocated;
    copy->sphere = sphere;
    copy->inverseRadius = inverseRadius;
    return copy;
}

bool Q7Light_POINT::loadTextures(TextureManager& manager, uint32_t quality)
{
    return loadReference(textureRef, manager, quality);
}

void Q7Light_POINT::releaseTextures(TextureManager& manager)
{
    textureRef.release(manager, false);
}

// With radius 2 and the default multiplier 3 the result is 6 on the fixed pipeline and 2 with
// shaders. The stored radius never contains the multiplier, so it is not applied twice when a
// light is written and read again.
float Q7Light_POINT::effectiveRadius() const
{
    const LightRadiusSettings& settings = radiusSettings();
    return settings.fixedPipeline ? radius * settings.touchRadiusMult : radius;
}

// The point body is texture, world matrix, radius. The direct body puts its sizes before the
// matrix, so the two orders are not interchangeable.
int Q7Light_POINT::writeBody(DataStream& stream) const
{
    int total = textureRef.write(stream);
    if (total >= 0)
        streamio::accumulate(total, streamio::writeAll(stream, world, radius));
    return total;
}

int Q7Light_POINT::readBody(DataStream& stream)
{
    int total = textureRef.read(stream);
    if (total >= 0)
        streamio::accumulate(total, streamio::readAll(stream, world, radius));
    return total;
}

void Q7Light_POINT::writeXmlData(XmlNode& data) const
{
    data.setAttribute("radius", "%f", radius);
    // This is the inverse of the effective radius, so it can differ from 1 / radius on the fixed
    // pipeline.
    data.setAttribute("attenuation", "%f", inverseRadius);
    writeVectorXml("position", data, world.translation());
}

// The sphere takes only the position from the world matrix, so rotation and scale do not affect
// it. A radius of 4 with shaders gives an inverse of 0.25; a radius of 0 gives 0 instead of a
// division by zero.
void Q7Light_POINT::updateGeometry()
{
    const float reach = effectiveRadius();
    Matrix43 centre = Matrix43::identity();
    centre.translation() = world.translation();
    sphere.setTransformRadius(centre, reach);
    inverseRadius = reach != 0.0f ? 1.0f / reach : 0.0f;
    inverseWorld_ = Matrix43::invert(world);
}

std::unique_ptr<Q7Light> Q7Light_DIRECT::clone() const
{
    auto copy = std::make_unique<Q7Light_DIRECT>();
    copyTo(*copy);
    copy->depth = depth;
    const bool first = copyReference(copy->textures[0], textures[0]);
    const bool second = copyReference(copy->textures[1], textures[1]);
    // copyReference fails only when the source reference has a handler, so the reference that
    // failed is the one whose handler can be asked for the manager here. Taking the other one
    // could follow a null pointer.
    if (!first || !second) {
        // The copy keeps no texture it cannot hold whole.
        copy->releaseTextures(textures[first ? 1 : 0].handler->manager());
        copy->flags &= ~lightflag::Allocated;
    }
    copy->projection = projection;
    copy->box = box;
    copy->inverseDistance = inverseDistance;
    return copy;
}

// Both loads run before the results are joined; writing them directly around && would skip the
// second after a failure. One texture may stay loaded when this returns false, and allocate then
// releases it.
bool Q7Light_DIRECT::loadTextures(TextureManager& manager, uint32_t quality)
{
    const bool first = loadReference(textures[0], manager, quality);
    const bool second = loadReference(textures[1], manager, quality);
    return first && second;
}

void Q7Light_DIRECT::releaseTextures(TextureManager& manager)
{
    textures[0].release(manager, false);
    textures[1].release(manager, false);
}

TextureHandlerRef* Q7Light_DIRECT::texture(int index)
{
    return index == 0 || index == 1 ? &textures[static_cast<std::size_t>(index)] : nullptr;
}

void Q7Light_DIRECT::setDistance(float value)
{
    depth = value;
    updateGeometry();
}

// The direct body is both textures, radius, depth, world matrix; readBody must keep the same
// order.
int Q7Light_DIRECT::writeBody(DataStream& stream) const
{
    int total = textures[0].write(stream);
    if (total >= 0 && streamio::accumulate(total, textures[1].write(stream)))
        streamio::accumulate(total, streamio::writeAll(stream, radius, depth, world));
    return total;
}

int Q7Light_DIRECT::readBody(DataStream& stream)
{
    int total = textures[0].read(stream);
    if (total >= 0 && streamio::accumulate(total, textures[1].read(stream)))
        streamio::accumulate(total, streamio::readAll(stream, radius, depth, world));
    return total;
}

void Q7Light_DIRECT::writeXmlData(XmlNode& data) const
{
    data.setAttribute("radius", "%f", radius);
    data.setAttribute("distance", "%f", depth);
    XmlNode& pose = data.addChild("pose");
    writeVectorXml("x", pose, world.axis(0));
    writeVectorXml("y", pose, world.axis(1));
    writeVectorXml("z", pose, world.axis(2));
    writeVectorXml("c", pose, world.translation());
}

void Q7Light_DIRECT::updateGeometry()
{
    inverseDistance = depth != 0.0f ? 1.0f / depth : 0.0f;
    inverseWorld_ = Matrix43::invert(world);
    const float across = radius != 0.0f ? 1.0f / (2.0f * radius) : 0.0f;
    // Maps a point in the light's own axes to texture space: x and y from -radius..radius to 0..1,
    // z from 0..depth to 0..1. With radius 2, across is 0.25, so x = -2 gives -0.5 + 0.5 = 0 and x
    // = 2 gives 1.
    projection = {{Vector{across, 0.0f, 0.0f}, Vector{0.0f, across, 0.0f}, Vector{0.0f, 0.0f, inverseDistance},
                   Vector{0.5f, 0.5f, 0.0f}}};
    // The light sits in the middle of the box's near face, not at its centre. With depth 10 the
    // centre moves 5 along the forward axis and the half extent on that axis is 5, so the box
    // covers 0 to 10.
    Matrix43 frame = world;
    frame.translation() = world.translation() + world.axis(2) * (depth / 2.0f);
    box.setTransformExtents(frame, Vector{radius, radius, depth / 2.0f});
}
