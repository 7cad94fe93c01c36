// Stored vertex streams: a stream that reads is written again (header and body)
// and must read back to the same bytes.

#include "fuzz/FuzzSupport.h"
#include "render/streams/Q7MeshStream.h"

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
    fuzzsupport::endInput();
    return 0;
}
