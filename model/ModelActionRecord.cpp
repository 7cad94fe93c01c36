/*
 * Moves one action zone to and from a binary stream, and out to XML. The binary order is name,
 * zone matrix, size, spot, then bone, so read and write must change together. A negative result
 * ends the sequence and is returned in place of the byte total.
 */
#include "model/ModelActionRecord.h"

#include <cstring>
#include <string>

#include "core/DataStream.h"
#include "core/StreamIO.h"
#include "core/XmlDocument.h"

namespace {

int readActionName(DataStream& stream, char (&field)[ModelActionRecord::NameSize])
{
    std::string text;
    const int result = streamio::readString16(stream, text, ModelActionRecord::NameSize - 1);
    // Copies no terminator: the caller's zeroed field supplies it, and the NameSize - 1 limit
    // keeps its last byte free.
    if (result >= 0)
        std::memcpy(field, text.data(), text.size());
    return result;
}

std::string_view actionNameOf(const char (&field)[ModelActionRecord::NameSize])
{
    return {field, strnlen(field, ModelActionRecord::NameSize)};
}

} // namespace

int ModelActionRecord::read(DataStream& stream)
{
    std::memset(name, 0, sizeof name);
    // An early failure thus leaves bone empty, which placement takes as no bone.
    std::memset(bone, 0, sizeof bone);
    int total = readActionName(stream, name);
    if (total >= 0 && streamio::accumulate(total, streamio::readAll(stream, action2parent, size, spot2action)))
        streamio::accumulate(total, readActionName(stream, bone));
    return total;
}

int ModelActionRecord::write(DataStream& stream) const
{
    int total = streamio::writeString16(stream, actionNameOf(name));
    if (total >= 0 && streamio::accumulate(total, streamio::writeAll(stream, action2parent, size, spot2action)))
        streamio::accumulate(total, streamio::writeString16(stream, actionNameOf(bone)));
    return total;
}

void ModelActionRecord::writeXml(XmlNode& parent, int index) const
{
    XmlNode& node = parent.addChild(name);
    node.setAttribute("No", "%i", index);
    // Needs a zero within the field, unlike the bounded write.
    node.setAttribute("bone", "%s", bone);
    Matrix43::writeXml("action2parent", node, action2parent);
    writeVectorXml("spot2action", node, spot2action);
    writeVectorXml("size", node, size);
}
