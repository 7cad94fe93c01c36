// The saved record of a path object (a scene's Grid), read on a loaded grid: a
// record that reads is then steered, which rebuilds its points from the saved
// cells and follows them from the saved cursor.

#include <memory>

#include "character/Grid.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/NavigationFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::unique_ptr<Grid> grid = Grid::create(true, &fuzzsupport::fuzzGridSlot(), nullptr, nullptr);
    fuzzsupport::checkRoundTrip(
        data, size, [&grid](DataStream& stream) { return grid->read(stream); },
        [&grid](DataStream& stream) { return grid->write(stream); }, "grid record");
    grid->steer(Vector{0.5f, 0.0f, 0.5f});
    grid.reset();
    fuzzsupport::endInput();
    return 0;
}
