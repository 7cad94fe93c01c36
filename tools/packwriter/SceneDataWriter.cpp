// Scene data files, written from the format.

#include "tools/packwriter/SceneDataWriter.h"

namespace packwriter {

// Writes the sections in fixed order, with a u32 count before the models, sprites, lights and
// poses. No section sizes or offsets are stored, so a reader reaches a section only by going
// through those before it.
Bytes sceneDataFile(const SceneDataSpec& scene)
{
    ByteWriter out;
    out.u32(scene.magic);
    string8(out, scene.name);
    out.u32(static_cast<uint32_t>(scene.models.size()));
    for (const ModelPlacementSpec& model : scene.models) {
        string8(out, model.instance);
        string8(out, model.model);
        matrix(out, model.world);
        out.bytes(propertiesRecord(model.properties));
    }
    out.u32(static_cast<uint32_t>(scene.sprites.size()));
    for (const SpritePlacementSpec& sprite : scene.sprites) {
        string8(out, sprite.instance);
        string8(out, sprite.sprite);
        matrix(out, sprite.world);
    }
    out.u32(static_cast<uint32_t>(scene.lights.size()));
    for (const LightRecord& light : scene.lights)
        out.bytes(lightRecord(light));
    out.u32(static_cast<uint32_t>(scene.poses.size()));
    for (const PoseSpec& pose : scene.poses)
        out.bytes(poseRecord(pose));
    // Needs no count here, as the area data begins with its own.
    out.bytes(pvsAreaData(scene.areas));
    return out.take();
}

} // namespace packwriter
