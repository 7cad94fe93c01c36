/*
 * Builds the session record by appending to one byte vector, so the order of the appends is the
 * record's layout.
 */
#include "tools/packwriter/SessionWriter.h"

#include <cstring>

namespace packwriter {

namespace {

// Lowest byte first, whatever the host's order: 0x01020304 becomes 04 03 02 01.
void appendSessionU32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void appendSessionText(Bytes& out, const std::string& text)
{
    appendSessionU32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace

Bytes sessionRecord(const SessionSpec& spec)
{
    // Starts with eight bytes for the double's raw bits; everything later is appended behind them.
    Bytes out(8);
    std::memcpy(out.data(), &spec.storedValue, 8);
    // The cast keeps the bits, so the default of -1 is stored as four FF bytes.
    appendSessionU32(out, static_cast<uint32_t>(spec.current));
    for (const std::string* text : {&spec.scene, &spec.onProgress, &spec.onStartProgress, &spec.onFinishProgress})
        appendSessionText(out, *text);
    appendSessionU32(out, static_cast<uint32_t>(spec.scenes.size()));
    for (const uint32_t handle : spec.scenes)
        appendSessionU32(out, handle);
    return out;
}

} // namespace packwriter
