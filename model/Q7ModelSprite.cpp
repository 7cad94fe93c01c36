/*
 * Reads and writes a sprite's element list in binary form and exports it as XML. The binary form
 * is a u32 count followed by the elements, each an id, a texture name and the placement fields, in
 * the same order both ways. The helpers add up the bytes handled and pass a failing stream result
 * back through readBody or writeBody to the caller. Names live in zero-filled fixed buffers, which
 * the text accessors turn into bounded views for the writer and the XML export.
 */
#include "model/Q7ModelSprite.h"

#include <cstring>
#include <string>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/XmlDocument.h"

namespace {

// A u16-length name into a cleared field; a length over 127 is refused so the
// field keeps its terminator.
int readSpriteName(DataStream& stream, char (&field)[SpriteElement::NameSize], const char* what)
{
    uint16_t length = 0;
    int total = streamio::read(stream, length);
    if (total < 0)
        return total;
    // 127 characters and a terminator fill the 128-byte field exactly, so a longer name is turned
    // away before any character is copied.
    if (length > SpriteElement::NameSize - 1) {
        engineLog().resourceError("Can't read sprite element %s: %u characters are over 127", what,
                                  static_cast<unsigned>(length));
        return -1;
    }
    // The stored characters carry no terminator; the zeros left behind them supply it. After a
    // 5-character name, bytes 5 to 127 stay zero.
    std::memset(field, 0, sizeof field);
    if (length > 0 && stream.read(field, length) != length)
        return -1;
    return total + length;
}

int readSpriteElement(DataStream& stream, SpriteElement& element)
{
    int total = 0;
    // The && chain ends at the first part that fails, so later fields keep their defaults. The
    // order is the stored layout and must stay equal to that of writeSpriteElement.
    streamio::accumulate(total, readSpriteName(stream, element.id, "id")) &&
        streamio::accumulate(total, readSpriteName(stream, element.texture, "texture")) &&
        streamio::accumulate(total, streamio::readAll(stream, element.x, element.y, element.dx, element.dy,
                                                      element.depth, element.flags));
    return total;
}

int writeSpriteElement(DataStream& stream, const SpriteElement& element)
{
    int total = 0;
    streamio::accumulate(total, streamio::writeString16(stream, element.idText())) &&
        streamio::accumulate(total, streamio::writeString16(stream, element.textureName())) &&
        streamio::accumulate(total, streamio::writeAll(stream, element.x, element.y, element.dx, element.dy,
                                                       element.depth, element.flags));
    return total;
}

} // namespace

// The view points into the element itself, so it ends when the element is destroyed or the vector
// holding it reallocates.
std::string_view SpriteElement::idText() const
{
    return {id, strnlen(id, NameSize)};
}

std::string_view SpriteElement::textureName() const
{
    return {texture, strnlen(texture, NameSize)};
}

int Q7ModelSprite::readBody(DataStream& stream, bool body)
{
    if (!body)
        return 0;
    elements.clear();
    uint32_t count = 0;
    int total = streamio::read(stream, count);
    if (total < 0)
        return total;
    // An element takes at least 20 bytes, so a count of 10 needs 200 bytes left. The test comes
    // before the vector is sized, or a damaged count could ask for a huge allocation.
    if (!streamio::countFits(stream, count, SpriteElement::MinStoredSize)) {
        engineLog().resourceError("Can't read sprite data: %u elements are over the data left", count);
        return -1;
    }
    std::vector<SpriteElement> read(count);
    for (SpriteElement& element : read) {
        if (!streamio::accumulate(total, readSpriteElement(stream, element)))
            return total;
    }
    elements = std::move(read);
    return total;
}

int Q7ModelSprite::writeBody(DataStream& stream, bool body) const
{
    if (!body)
        return 0;
    int total = streamio::write(stream, static_cast<uint32_t>(elements.size()));
    if (total < 0)
        return total;
    for (const SpriteElement& element : elements) {
        if (!streamio::accumulate(total, writeSpriteElement(stream, element)))
            return total;
    }
    return total;
}

void Q7ModelSprite::writeXml(XmlNode& parent) const
{
    XmlNode& list = parent.addChild("elements");
    list.addTextChild("count", "%i", static_cast<int>(elements.size()));
    for (const SpriteElement& element : elements) {
        XmlNode& node = list.addChild("sprite");
        // The "%s" format needs a terminated string, which a view does not promise, hence the
        // temporary copy.
        node.setAttribute("id", "%s", std::string(element.idText()).c_str());
        node.setAttribute("texture", "%s", std::string(element.textureName()).c_str());
        node.setAttribute("x", "%i", element.x);
        node.setAttribute("y", "%i", element.y);
        node.setAttribute("dx", "%i", element.dx);
        node.setAttribute("dy", "%i", element.dy);
        node.setAttribute("depth", "%f", static_cast<double>(element.depth));
        if (element.flags & SpriteElement::Animated)
            node.addChild("animated");
        if (element.flags & SpriteElement::HasAlpha)
            node.addChild("has-alpha");
    }
}
