/*
 * Turns the fields of a sound record into bytes in stored order with no padding between them, and
 * makes faulty variants of those fields. damaged changes only its own copy of the fields, so its
 * result must still go through writeSoundRecord.
 */
#include "tests/support/SoundRecordWriter.h"

#include <cstring>
#include <limits>

namespace testsupport {

namespace {

class RecordBytes {
public:
    // The argument's type sets the width written: the name length is cast to uint8_t to take one
    // byte, where a plain int would take sizeof(int).
    template <class T>
    void put(T value)
    {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        out.insert(out.end(), raw, raw + sizeof(T));
    }
    void put3(const std::array<float, 3>& v)
    {
        for (float f : v)
            put(f);
    }
    void text(const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

    std::vector<uint8_t> out;
};

} // namespace

std::vector<uint8_t> writeSoundRecord(const SoundRecordFields& f)
{
    RecordBytes b;
    b.put(f.size);
    b.put3(f.position);
    b.put3(f.velocity);
    b.put(f.insideConeAngle);
    b.put(f.outsideConeAngle);
    b.put3(f.coneOrientation);
    b.put(f.coneOutsideVolume);
    b.put(f.minDistance);
    b.put(f.maxDistance);
    b.put(f.mode);
    b.put(f.flags);
    b.put(f.volume);
    // A nameLength of zero or more replaces the real length but leaves the text whole: "sound"
    // with nameLength 3 stores 3, then all five letters.
    b.put(static_cast<uint8_t>(f.nameLength >= 0 ? f.nameLength : static_cast<int>(f.name.size())));
    b.text(f.name);
    const packwriter::Bytes blender = packwriter::storedEnvelope(f);
    b.out.insert(b.out.end(), blender.begin(), blender.end());
    // All 24 slots are written; an empty handler still takes the two bytes of its zero length.
    for (const std::string& handler : f.handlers) {
        b.put(static_cast<uint16_t>(handler.size()));
        b.text(handler);
    }
    return b.out;
}

SoundRecordFields damaged(SoundRecordFields fields, SoundRecordDamage damage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    switch (damage) {
    case SoundRecordDamage::BlockSize:
        fields.size = 60;
        break;
    case SoundRecordDamage::LongName:
        // nameLength is untouched, so by default the length byte follows the text and becomes 128.
        fields.name.assign(128, 'n');
        break;
    case SoundRecordDamage::NaNPosition:
        fields.position[1] = nan;
        break;
    case SoundRecordDamage::InfiniteDistance:
        fields.minDistance = std::numeric_limits<float>::infinity();
        break;
    case SoundRecordDamage::VolumeAbove:
        fields.volume = 100.5f;
        break;
    case SoundRecordDamage::VolumeBelow:
        fields.volume = -1.0f;
        break;
    case SoundRecordDamage::NaNVolume:
        fields.volume = nan;
        break;
    case SoundRecordDamage::NaNBlender:
        fields.start = std::numeric_limits<double>::quiet_NaN();
        break;
    }
    return fields;
}

} // namespace testsupport
