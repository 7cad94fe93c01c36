// Sprite data (".sprite"): the model header of kind 1 and the element list. What
// reads writes back the same, every element's names keep their terminators, and
// the XML dump of a sprite that read takes every element.

#include <memory>

#include "core/XmlDocument.h"
#include "fuzz/FuzzSupport.h"
#include "scene/SpriteData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::unique_ptr<Q7SpriteData> sprite;
    fuzzsupport::checkRoundTrip(
        data, size,
        [&sprite](DataStream& stream) {
            int status = 0;
            sprite = Q7SpriteData::createFromHeader(stream, "sprite_fuzz", status);
            return status;
        },
        [&sprite](DataStream& stream) { return sprite->model->writeToStream(stream); }, "sprite data");
    if (sprite) {
        const Q7ModelSprite* body = sprite->sprite();
        fuzzsupport::require(body != nullptr, "sprite data is of the sprite kind");
        for (const SpriteElement& element : body->elements) {
            fuzzsupport::require(element.idText().size() < SpriteElement::NameSize &&
                                     element.textureName().size() < SpriteElement::NameSize,
                                 "sprite element names are terminated");
        }
        XmlNode dump("model");
        body->writeXml(dump);
        fuzzsupport::require(dump.children().front().children().size() == body->elements.size() + 1,
                             "the dump holds every element");
        sprite->releaseHeader("sprite_fuzz");
    }
    fuzzsupport::endInput();
    return 0;
}
