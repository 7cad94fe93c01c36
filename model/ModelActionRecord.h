#pragma once
// One action zone of default model data: a named box hung on the model or on
// one of its bones, with the spot where the player acts. Stored with 16-bit
// name lengths; dumped to XML with the model data.

#include "core/Matrix43.h"

class DataStream;
class XmlNode;

struct ModelActionRecord {
    static constexpr int NameSize = 128;

    // Bytes moved or the first negative result; a name over 127 characters
    // fails the read. Both names are cleared before reading.
    int read(DataStream& stream);
    int write(DataStream& stream) const;
    // An element named after the action under `parent`.
    void writeXml(XmlNode& parent, int index) const;

    char name[NameSize] = {};
    Matrix43 action2parent = Matrix43::identity();
    Vector size;
    Vector spot2action;
    // Empty when the zone hangs on the model itself.
    char bone[NameSize] = {};
};
