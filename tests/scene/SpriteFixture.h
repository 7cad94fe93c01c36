#pragma once
// Sprite data read from a written ".sprite" file into a slot of its own, outside
// any repository, and sprites made of it the way a scene makes them.

#include <memory>

#include "core/Matrix43.h"
#include "scene/Sprite.h"
#include "scene/SpriteData.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/ResourceRoot.h"
#include "tools/packwriter/SpriteWriter.h"

namespace spritetest {

// The slot must outlive every sprite made of it.
class SpriteSource {
public:
    SpriteSource(const char* dataName, const packwriter::SpriteRecord& record)
        : slot(dataName, resourcekinds::Sprite, services)
    {
        auto stream = scenetest::streamOf(packwriter::spriteFile(record));
        slot.entry.loadHeader(stream.get());
    }
    ~SpriteSource() { slot.entry.releaseData(); }

    // A sprite named `name`, initialised at `placement` (its elements built).
    std::unique_ptr<Sprite> make(const char* name, ObjectHandle scene = {},
                                 const Matrix43& placement = Matrix43::identity())
    {
        auto sprite = Sprite::create(false, name, scene, slot);
        if (sprite)
            sprite->initialize(placement);
        return sprite;
    }

    testsupport::ResourceRoot root;
    ResourceServices services{root.packages, root.clocks, root.progress};
    SpriteDataSlot slot;
};

// A record of elements with these ids (textures named after them).
inline packwriter::SpriteRecord spriteOf(std::initializer_list<const char*> ids)
{
    packwriter::SpriteRecord record;
    for (const char* id : ids)
        record.elements.push_back({id, std::string(id) + "_tex"});
    return record;
}

} // namespace spritetest
