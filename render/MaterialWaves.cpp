// The waves of water materials, read from the global script variables
// "materials.mat_<group>.wave": each value node lists one child per entry, and
// an entry named "key" or "key:subKey" gives the values at its index.

#include <array>
#include <string>

#include "core/Logger.h"
#include "render/Material.h"
#include "script/ScriptVariable.h"

namespace {

// Looks up one entry of a water material's wave table and turns its numbers into at most two
// waves. The children of wave1_x serve as the index of names, and the position of the first match
// selects the value in every other field. Values are gathered in the order of this list and later
// addressed by position, so reordering the names changes what the waves receive.
constexpr const char* WaveFields[] = {
    "offset_x", "offset_y", "offset_z", "wave1_x", "wave1_y", "wave1_z", "wave1_scale", "wave1_freq", "wave1_amp",
    "wave2_x",  "wave2_y",  "wave2_z",  "wave2_scale", "wave2_freq", "wave2_amp",
};
constexpr std::size_t FieldCount = std::size(WaveFields);
// Directions shorter than this (squared) carry no wave.
constexpr float MinDirection = 0.1f;
constexpr std::size_t MaxEntryName = 511;

// A name without a colon matches on the key alone, so a plain "key" listed ahead of "key:subKey"
// wins. With a colon, a null sub-key never matches.
bool waveEntryMatches(std::string_view entry, std::string_view key, const char* subKey)
{
    entry = entry.substr(0, std::min(entry.size(), MaxEntryName));
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos)
        return entry == key;
    return entry.substr(0, colon) == key && subKey && entry.substr(colon + 1) == subKey;
}

float lengthSquared(float x, float y, float z) { return x * x + y * y + z * z; }

} // namespace

bool Material::readWaveVariables(MaterialWaves& out, ScriptVariable* globals, std::string_view key,
                                 const char* subKey, std::string_view group)
{
    const std::string prefix = "materials.mat_" + std::string(group) + ".wave.";
    const std::string firstPath = prefix + "wave1_x";
    if (!globals) {
        engineLog().error("\n\nCan't find script variable [%s.%s]", "globals", firstPath.c_str());
        return false;
    }
    if (!globals->test(firstPath.c_str()))
        return false;
    ScriptVariable* entries = globals->get(firstPath.c_str());
    if (!entries)
        return false;

    for (std::size_t index = 0; index < entries->childCount(); ++index) {
        if (!waveEntryMatches(entries->child(index).name(), key, subKey))
            continue;
        std::array<float, FieldCount> values{};
        for (std::size_t f = 0; f < FieldCount; ++f) {
            // A field that is missing or shorter than wave1_x ends the search before `out` is
            // written.
            const ScriptVariable* field = globals->find(prefix + WaveFields[f]);
            if (!field || index >= field->childCount())
                return engineLog().error("Script variable child has NULL PTR");
            values[f] = field->child(index).asFloat();
        }
        out.count = 0;
        // A direction of (0.3, 0, 0) gives 0.09 and leaves the count at 0, yet the entry still
        // counts as found.
        if (lengthSquared(values[3], values[4], values[5]) > MinDirection) {
            out.count = 1;
            out.offset = {values[0], values[1], values[2]};
            // Scale precedes frequency in the list but is stored last, hence 7, 8, 6.
            out.waves[0] = {{values[3], values[4], values[5]}, {0.0f, values[7], values[8], values[6]}};
            // The second wave is considered only once the first has passed.
            if (lengthSquared(values[9], values[10], values[11]) > MinDirection) {
                out.count = 2;
                out.waves[1] = {{values[9], values[10], values[11]}, {0.0f, values[13], values[14], values[12]}};
            }
        }
        return true;
    }
    return false;
}
