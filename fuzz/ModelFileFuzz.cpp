// Model data files: the input is a 32-bit length, that many bytes of ".mh4"
// header and the rest as ".mx4" data. A header that reads is written back and
// must read and write again byte for byte; so must the data part read after it.

#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "model/Q7ModelDefault.h"

namespace {

std::unique_ptr<Q7Model> makeDefault(uint32_t kind)
{
    return kind == Q7ModelDefault::Kind ? std::make_unique<Q7ModelDefault>(nullptr) : nullptr;
}

// Reads a header into `out`; the bytes read or a negative result.
int readHeader(DataStream& stream, std::unique_ptr<Q7Model>& out)
{
    if (out)
        out->release("");
    return Q7Model::createFromStream(stream, makeDefault, out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    uint32_t headerSize = 0;
    if (size < sizeof headerSize)
        return 0;
    std::memcpy(&headerSize, data, sizeof headerSize);
    data += sizeof headerSize;
    size -= sizeof headerSize;
    if (headerSize > size)
        headerSize = static_cast<uint32_t>(size);
    {
        std::unique_ptr<Q7Model> model;
        fuzzsupport::checkRoundTrip(
            data, headerSize, [&](DataStream& s) { return readHeader(s, model); },
            [&](DataStream& s) { return model->writeToStream(s); }, "model header");
        if (model) {
            fuzzsupport::checkRoundTrip(
                data + headerSize, size - headerSize, [&](DataStream& s) { return model->readBody(s, false); },
                [&](DataStream& s) { return model->writeBody(s, false); }, "model data");
            model->release("");
        }
    }
    fuzzsupport::endInput();
    return 0;
}
