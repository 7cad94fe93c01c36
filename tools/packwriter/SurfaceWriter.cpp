// Physics surface fixtures in the ".mat" and text forms.

#include "tools/packwriter/SurfaceWriter.h"

#include <cstring>
#include <sstream>

namespace packwriter {

namespace {

// Modes from 4 up have no word in the table and are written as "other", which also keeps the index
// in bounds.
const char* combineWord(uint32_t mode)
{
    static const char* const words[] = {"average", "min", "multiply", "max"};
    return mode < 4 ? words[mode] : "other";
}

} // namespace

Bytes surfaceMat(const Surface& surface, uint32_t pointerSlot)
{
    ByteWriter raw;
    // The length is cut to its low byte but the whole name follows: a name of 300 bytes is stored
    // with length 44.
    raw.u8(static_cast<uint8_t>(surface.name.size())).bytes(surface.name);
    // The value bytes are these eight floats, four u32 words and three more floats: 32 + 16 + 12 =
    // 60. The pointer slot sits between the combine modes and the spring values, so moving a line
    // shifts what follows it.
    for (float f : {surface.dynamicFriction, surface.staticFriction, surface.restitution, surface.dynamicFrictionV,
                    surface.staticFrictionV, surface.dirOfAnisotropy[0], surface.dirOfAnisotropy[1],
                    surface.dirOfAnisotropy[2]})
        raw.f32(f);
    raw.u32(surface.flags).u32(surface.frictionCombineMode).u32(surface.restitutionCombineMode).u32(pointerSlot);
    for (float f : {surface.spring, surface.damper, surface.targetValue})
        raw.f32(f);
    // The raw bytes are complete before they are packed, since the block is made from all of them
    // at once.
    return makeBlock(raw.data(), BlockMode::Zlib);
}

// The two switches come from the arguments and are not worked out from surface.flags, which the
// text does not contain. A caller who wants the text and the ".mat" form to agree must choose both
// to match.
std::string surfaceText(const Surface& surface, bool springOn, bool anisotropic)
{
    std::ostringstream out;
    // Floats use the stream's default six significant digits, so 0.1234567 is written as 0.123457,
    // while the ".mat" form keeps the exact bits. The restitution mode comes before the friction
    // mode here, the reverse of the binary order.
    out << "[surface]\r\n"
        << "name=" << surface.name << "\r\n"
        << "dynamicFriction=" << surface.dynamicFriction << "\r\n"
        << "staticFriction=" << surface.staticFriction << "\r\n"
        << "Restitution=" << surface.restitution << "\r\n"
        << "restitutionCombine=" << combineWord(surface.restitutionCombineMode) << "\r\n"
        << "frictionCombine=" << combineWord(surface.frictionCombineMode) << "\r\n"
        << "Spring=" << (springOn ? "true" : "false") << "\r\n"
        << "spring_spring=" << surface.spring << "\r\n"
        << "spring_damper=" << surface.damper << "\r\n"
        << "spring_value=" << surface.targetValue << "\r\n"
        << "Anysotropic=" << (anisotropic ? "true" : "false") << "\r\n"
        << "dynamicFrictionV=" << surface.dynamicFrictionV << "\r\n"
        << "staticFrictionV=" << surface.staticFrictionV << "\r\n"
        << "dirOfAnysotropyX=" << surface.dirOfAnisotropy[0] << "\r\n"
        << "dirOfAnysotropyY=" << surface.dirOfAnisotropy[1] << "\r\n"
        << "dirOfAnysotropyZ=" << surface.dirOfAnisotropy[2] << "\r\n";
    return out.str();
}

} // namespace packwriter
