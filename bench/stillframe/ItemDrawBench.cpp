// A still-frame frame of 500 items in 20 orders, four textures spread over
// them, drawn by the container (passes by order, records grouped by state)
// against the same records put in order by one stable sort and handed to the
// quad batch at once: the floor of any draw in order. Both run on the null
// device. The goal is at most 2x.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "render/QuadBatch.h"
#include "render/RenderCore.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameSystem.h"
#include "tests/render/VideoFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/PackWriter.h"

namespace {

// ItemScreen writes small textures into a package in a temporary folder, brings up the render core
// on the fixture's device and fills the still-frame data with items whose place, order and picture
// follow from their index. Each benchmark builds its own screen before its timed loop.
// Engine_ItemFrame lets the still-frame data render itself, while Baseline_ItemFrame turns the
// items into draw records once, then sorts a copy per iteration and passes it to the screen's quad
// batch.
constexpr int Items = 500;
constexpr int Orders = 20;
constexpr int Textures = 4;

std::string tileName(int k)
{
    return "tile" + std::to_string(k);
}

packwriter::Bytes solidTile(uint32_t argb)
{
    packwriter::DdsImage image{packwriter::DdsFormat::A8R8G8B8, 4, 4};
    image.levels.push_back(packwriter::ddsLevel(packwriter::DdsFormat::A8R8G8B8, std::vector<uint32_t>(16, argb), 4, 4));
    return packwriter::ddsFile(image);
}

struct ItemScreen {
    ItemScreen()
    {
        packwriter::Package package;
        // The product wraps at 32 bits, so alpha drops by one per tile: 0xFF102030, 0xFE204060,
        // 0xFD306090, 0xFC4080C0.
        for (int k = 0; k < Textures; ++k)
            package.add(".dds", "", tileName(k), solidTile(0xFF102030u * static_cast<uint32_t>(k + 1)),
                        packwriter::BlockMode::Raw);
        root.writeRules("[pak/t#.pak]\r\n.dds >> textures\r\n");
        root.writePackage("pak/t#.pak", 0, package);
        root.initializePaths(*paths);
        packages.initialize();
        render.textures().services().packages = &packages.database();
        fixture.start();
        render.initialize();
        render.allocate_device();
        render.renderFrame();
        stillFrames.connect(StillFrameServices{nullptr, nullptr, &render});
        StillFrameData& data = stillFrames.data();
        // Rows of 40 items, 25 apart across and 60 down; item 499 lands at x 475, y 720.
        for (int i = 0; i < Items; ++i) {
            StillFrameScriptDataItem* item = data.create(("item" + std::to_string(i)).c_str());
            item->rect = StillFrameRect{static_cast<float>(i % 40) * 25.0f, static_cast<float>(i / 40) * 60.0f,
                                        0.0f, 0.0f, 24.0f, 24.0f, 0.0f};
            // 7 and 20 share no factor, so 20 items in a row get 20 different orders (0, 7, 14, 1,
            // ...) and each order holds 25 items.
            item->order = (i * 7) % Orders;
            // Three neighbours share a tile, yet one order mixes them: items 0, 20 and 40, all of
            // order 0, use tiles 0, 2 and 1.
            item->image.set(0, *item, tileName((i / 3) % Textures).c_str());
        }
    }
    // Runs before any member is destroyed, so the render core that stillFrames was connected to
    // still exists here.
    ~ItemScreen()
    {
        stillFrames.releaseDevice();
        stillFrames.releaseAll();
    }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    videotest::VideoFixture fixture;
    StillFrameSystem stillFrames;
    RenderCore render{fixture.video, stillFrames};
};

void Engine_ItemFrame(benchmark::State& state)
{
    ItemScreen screen;
    for (auto _ : state) {
        screen.stillFrames.data().render(false);
        state.PauseTiming();
        screen.fixture.control->clearLog();
        state.ResumeTiming();
    }
}

void Baseline_ItemFrame(benchmark::State& state)
{
    ItemScreen screen;
    // The records of the items in list order, made once.
    std::vector<StillFrameDrawRecord> listed;
    for (const auto& item : screen.stillFrames.data().items()) {
        StillFrameDrawRecord record;
        record.x = item->rect.x;
        record.y = item->rect.y;
        record.width = item->rect.width;
        record.height = item->rect.height;
        record.colour = {item->colour.r, item->colour.g, item->colour.b};
        record.alpha = item->colour.a;
        record.order = item->order;
        // Points into the item itself, so the records are valid only while the screen keeps its
        // items.
        record.state.image = &item->image.texture;
        listed.push_back(record);
    }
    QuadBatch& batch = screen.render.quadBatch();
    std::vector<StillFrameDrawRecord> sorted;
    for (auto _ : state) {
        // A fresh copy each time, or every iteration after the first would sort records already in
        // order.
        sorted = listed;
        // Stable, so items of equal order stay in list order.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const StillFrameDrawRecord& a, const StillFrameDrawRecord& b) { return a.order < b.order; });
        batch.addStillFrameItems(sorted);
        state.PauseTiming();
        screen.fixture.control->clearLog();
        state.ResumeTiming();
    }
}

BENCHMARK(Engine_ItemFrame);
BENCHMARK(Baseline_ItemFrame);

} // namespace
