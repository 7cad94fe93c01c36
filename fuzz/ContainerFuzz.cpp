// Container files: the block and the body within it, read as the container's load
// reads them. Every entry read is found by name, and the body written back reads
// as the same entries.

#include <algorithm>
#include <string>

#include "core/Container.h"
#include "fuzz/FuzzSupport.h"

namespace {

bool sameEntries(const Container& first, const Container& second)
{
    if (first.count() != second.count())
        return false;
    for (int i = 0; i < first.count(); ++i) {
        const ContainerEntry& a = first.entries()[static_cast<std::size_t>(i)];
        const ContainerEntry& b = second.entries()[static_cast<std::size_t>(i)];
        if (a.name != b.name || !std::ranges::equal(a.data, b.data))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    auto source = fuzzsupport::streamOf(data, size);
    MemoryStream body;
    Container container("fuzz", 0);
    if (body.readBlock(-1, false, *source) > 0 && container.read(body) >= 0) {
        for (const ContainerEntry& entry : container.entries())
            container.find(std::string(entry.name).c_str(), false);
        MemoryStream written;
        fuzzsupport::require(container.write(written) >= 0, "container written");
        written.setPosition(0);
        Container again("fuzz", 0);
        fuzzsupport::require(again.read(written) >= 0, "written container read");
        fuzzsupport::require(sameEntries(container, again), "container entries");
    }
    fuzzsupport::endInput();
    return 0;
}
