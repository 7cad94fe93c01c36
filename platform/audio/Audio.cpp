/*
 * Gives the arithmetic and checks that sound buffers need: filling and validating formats, turning
 * volume into gain, and splitting a lock over a circular buffer. The functions keep no state and
 * work only from their arguments.
 */
#include "platform/audio/Audio.h"
#include "platform/audio/BufferMemory.h"

#include <algorithm>
#include <cmath>

namespace platform::audio {

// Stereo, 44100 Hz and 16 bits give a block of 4 bytes and 176400 bytes per second.
WaveFormat pcmFormat(std::uint16_t channels, std::uint32_t frequency, std::uint16_t bits)
{
    WaveFormat format;
    format.formatTag = FormatPcm;
    format.channels = channels;
    format.samplesPerSec = frequency;
    format.bitsPerSample = bits;
    format.blockAlign = static_cast<std::uint16_t>(bits / 8 * channels);
    format.avgBytesPerSec = frequency * format.blockAlign;
    format.extraSize = 0;
    return format;
}

Caps softwareCaps()
{
    Caps caps;
    caps.flags = capsflags::PrimaryMono | capsflags::PrimaryStereo | capsflags::Primary16Bit |
                 capsflags::ContinuousRate | capsflags::SecondaryMono | capsflags::SecondaryStereo |
                 capsflags::Secondary16Bit;
    caps.minSecondarySampleRate = 100;
    caps.maxSecondarySampleRate = 192000;
    caps.primaryBuffers = 1;
    return caps;
}

Result validateDesc(const BufferDesc& desc)
{
    const WaveFormat& format = desc.format;
    // The derived fields must agree with the basic ones, as pcmFormat fills them.
    if (format.formatTag != FormatPcm || (format.channels != 1 && format.channels != 2) ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16) || format.samplesPerSec == 0 ||
        format.blockAlign != format.channels * format.bitsPerSample / 8 ||
        format.avgBytesPerSec != format.samplesPerSec * format.blockAlign)
        return BadFormat;
    if (desc.bufferBytes < format.blockAlign)
        return InvalidParam;
    // As in DirectSound, only mono buffers can be placed in space.
    if ((desc.flags & bufferflags::Ctrl3D) && format.channels != 1)
        return InvalidParam;
    return Ok;
}

float levelToGain(std::int32_t level)
{
    // The lowest level is true silence, where the formula would still give 0.00001. In between,
    // -2000 gives 0.1.
    if (level <= VolumeMin)
        return 0.0f;
    if (level >= VolumeMax)
        return 1.0f;
    return std::pow(10.0f, static_cast<float>(level) / 2000.0f);
}

Result lockRegions(std::vector<std::uint8_t>& memory, std::uint32_t offset, std::uint32_t bytes, LockedRegions& out)
{
    out = {};
    const auto size = static_cast<std::uint32_t>(memory.size());
    if (offset >= size || bytes > size || bytes == 0)
        return InvalidParam;
    out.first = memory.data() + offset;
    // With 100 bytes, a lock of 50 from offset 80 gives 20 bytes at the end and 30 at the start.
    // The pointers last only while `memory` is not resized.
    out.firstBytes = std::min(bytes, size - offset);
    if (out.firstBytes < bytes) {
        out.second = memory.data();
        out.secondBytes = bytes - out.firstBytes;
    }
    return Ok;
}

std::uint8_t silenceByte(const WaveFormat& format)
{
    // 8-bit PCM is unsigned, so its middle is 128; 16-bit samples are signed around 0.
    return format.bitsPerSample == 8 ? 128 : 0;
}

}  // namespace platform::audio
