// Stored vertex streams: a stream that reads is written again (header and body)
// and must read back to the same bytes. The vertices are then put on the null
// device, as a model's stream is: in their own format under shaders, and
// converted to the fixed pipeline's.

#include "fuzz/FuzzSupport.h"
#include "fuzz/NullGfxDevice.h"
#include "render/streams/Q7MeshStream.h"
#include "render/streams/StreamDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::unique_ptr<Q7MeshStream> stream;
    fuzzsupport::checkRoundTrip(
        data, size, [&](DataStream& in) { return readMeshStream(in, stream); },
        [&](DataStream& out) {
            const uint32_t header[2] = {Q7MeshStream::Magic, static_cast<uint32_t>(stream->formatIndex())};
            const int written = out.write(header, 8);
            const int body = stream->writeBody(out);
            return written < 0 || body < 0 ? -1 : written + body;
        },
        "mesh stream");
    if (stream) {
        for (const StreamDevice device : {StreamDevice{&fuzzsupport::nullGfxDevice(), 2, false, 2},
                                          StreamDevice{&fuzzsupport::nullGfxDevice(), 3, true, 0}}) {
            if (stream->allocateDevice(device, 0))
                stream->upload(0);
            stream->releaseDevice();
        }
    }
    fuzzsupport::endInput();
    return 0;
}
