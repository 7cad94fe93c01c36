// Compressed blocks: the first input byte chooses how the block is read (its size
// given or not, inflated straight from the source or from a copy), the rest is the
// block. A block that reads is written compressed and must read back the same.

#include "fuzz/FuzzSupport.h"

using fuzzsupport::Bytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t how = data[0];
    auto source = fuzzsupport::streamOf(data + 1, size - 1);
    const int blockSize = (how & 1) ? -1 : 0;
    const bool inflateFromSource = (how & 2) != 0;

    MemoryStream block;
    if (block.readBlock(blockSize, inflateFromSource, *source) > 0) {
        // Writing compressed replaces the stream's own bytes with the packed ones.
        const Bytes read = fuzzsupport::bytesOf(block);
        MemoryStream packed;
        fuzzsupport::require(block.writeBlock(true, 6, packed) > 0, "block written");
        packed.setPosition(0);
        MemoryStream again;
        fuzzsupport::require(again.readBlock(-1, inflateFromSource, packed) > 0, "written block read");
        fuzzsupport::require(fuzzsupport::bytesOf(again) == read, "block bytes");
    }
    fuzzsupport::endInput();
    return 0;
}
