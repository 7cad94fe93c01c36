// The stored material: header defaults, reading and writing with its texture slots.

#include "render/MaterialData.h"

#include "core/Logger.h"
#include "core/StreamIO.h"

namespace {

// Indexed by the stored type value, so the order must match materialtype: position 16 is Falloff,
// 26 LakeWater and 59 Video. A name put in the middle would shift all later ones.
constexpr const char* MaterialTypeNames[] = {
    "LM", "LM+Env", "LM+Env+SMap", "Diffuse", "Diffuse+Env", "Diffuse+Env+SMap", "Bump", "Bump+Env", "Bump+Env+SMap",
    "Bump+LM", "Bump+LM+Env", "Bump+LM+Env+SMap", "Dynamic", "Dyn+SMap", "Dyn+LM", "Dyn+LM+SMap", "Falloff",
    "Ghost", "Terrain", "Terrain+LM", "Terrain+Env", "Terrain+Env+LM", "Terrain+Bump", "Terrain+Bump+LM",
    "Terrain+Bump+Env", "Terrain+Bump+Env+LM", "LakeWater", "RiverWater", "OceanWater", "Terrain+Dyn",
    "Terrain+Dyn+SMap", "Terrain+Dyn+LM", "Terrain+Dyn+LM+SMap", "ENV+Dynamic", "ENV+Mask+Dynamic",
    "ENV+DynamicLightmap", "ENV+Mask+DynamicLightmap", "ENV+DynamicSpecmap", "ENV+Mask+DynamicSpecmap",
    "ENV+DynamicLightmapSpecmap", "ENV+Mask+DynamicLightmapSpecmap", "VIEW+Dynamic", "VIEW+Mask+Dynamic",
    "VIEW+DynamicLightmap", "VIEW+Mask+DynamicLightmap", "VIEW+DynamicSpecmap", "VIEW+Mask+DynamicSpecmap",
    "VIEW+DynamicLightmapSpecmap", "VIEW+Mask+DynamicLightmapSpecmap", "Tile+Bump", "Tile+Bump+Env",
    "Tile+Bump+EnvMaks", "Tile+Dynamic", "Tile+DynamicSpecmap", "Tile+Dynamic+Env", "Tile+Dynamic+EnvMask",
    "Tile+DynamicSpecmap+Env", "Tile+DynamicSpecmap+EnvMask", "2D-Sprite", "Video",
};

} // namespace

const char* materialTypeName(int32_t type)
{
    constexpr int32_t named = static_cast<int32_t>(std::size(MaterialTypeNames));
    return type >= 0 && type < named ? MaterialTypeNames[type] : nullptr;
}

// The header goes into a local first and reaches the member only after the four slots were read,
// so a failed read keeps the old header. The slots are read in place, so those before the broken
// one already hold new contents by then.
int MaterialData::read(DataStream& stream)
{
    MaterialHeader stored;
    int total = streamio::read(stream, stored);
    if (total < 0)
        return total;
    // Both limits themselves pass: 1 << 30 is accepted and one more is refused.
    if (stored.priority < -materialheader::PriorityLimit || stored.priority > materialheader::PriorityLimit) {
        engineLog().error("Material render priority [%i] out of range", static_cast<int>(stored.priority));
        return -1;
    }
    for (TextureHandlerRef& texture : textures) {
        // A slot's negative result ends up in total, which is why total is returned as it stands.
        if (!streamio::accumulate(total, texture.read(stream)))
            return total;
    }
    header = stored;
    return total;
}

int MaterialData::write(DataStream& stream) const
{
    int total = streamio::write(stream, header);
    if (total < 0)
        return total;
    for (const TextureHandlerRef& texture : textures) {
        if (!streamio::accumulate(total, texture.write(stream)))
            return total;
    }
    return total;
}

void MaterialData::setDefaults()
{
    // The whole header is replaced by a default one and the kept fields are put back from copies.
    // A field added to MaterialHeader is therefore reset here unless it is saved and restored as
    // well.
    const MaterialHeader defaults;
    const uint32_t flags = header.flags;
    const auto reserved = header.reserved84;
    const float relief[4] = {header.reliefAngle1, header.reliefAngle2, header.reliefStrength1, header.reliefStrength2};
    header = defaults;
    header.flags = flags;
    header.reserved84 = reserved;
    header.reliefAngle1 = relief[0];
    header.reliefAngle2 = relief[1];
    header.reliefStrength1 = relief[2];
    header.reliefStrength2 = relief[3];
}
