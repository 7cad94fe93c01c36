/*
 * Checks how path grids are fetched by name from a package and what a caller gets when the data is
 * unusable. SetUp packs one whole grid and two altered copies into a data root and builds the
 * package index. The tests then request a slot by name and hand it to findGridCellMap, which
 * yields the cell map or null. Log messages are part of the checked behaviour.
 */
#include <gtest/gtest.h>

#include "character/Q7ModelGrid.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "tests/character/GridTestSupport.h"
#include "tests/core/PackageFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/GridWriter.h"

namespace {

using testsupport::LogWatch;

// Grid files packaged in a data root: a good one, a damaged one and one that is
// model data of another kind.
class PathGridRepository : public packagetest::PackageTest {
protected:
    void SetUp() override
    {
        root.writeRules("[pak/g#.pak]\r\n.grid >> grid\r\n");
        packwriter::Package package;
        package.add(".grid", "", "grid_town", packwriter::gridFile(gridtest::field(4, 3)));
        // The two bad entries start as valid grid files, so the shortened tail and the changed
        // byte at index 4 are what make them fail.
        packwriter::Bytes damaged = packwriter::gridFile(gridtest::field(4, 3));
        damaged.resize(damaged.size() - 7);
        package.add(".grid", "", "grid_cut", damaged);
        packwriter::Bytes otherKind = packwriter::gridFile(gridtest::field(1, 1));
        otherKind[4] = 1;
        package.add(".grid", "", "grid_model", otherKind);
        root.writePackage("pak/g#.pak", 0, package);
        ASSERT_TRUE(build());
    }
    // The log flags belong to the GameCore singleton and outlive a test, so the bit is cleared
    // here even when a test stops early.
    void TearDown() override { GameCore::instance().logFlags() &= ~debugflags::ResourceLog; }

    // Declaration order matters: services is built from clocks and progress, and grids from
    // services.
    ClockSet clocks;
    testsupport::RecordingProgress progress;
    ResourceServices services{packages, clocks, progress};
    PathGridDataManager grids{services};
};

TEST_F(PathGridRepository, AScenesGridLoadsOnFirstUse)
{
    PathGridSlot& town = grids.request("grid_town", true);
    // The request alone leaves the header unread; the findGridCellMap call below brings the map
    // in, and a second call returns the same pointer.
    EXPECT_FALSE(town.entry.has(ResourceEntryBase::headerLoaded));
    GridCellMap* map = findGridCellMap(town);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->rows.size(), 3u);
    EXPECT_EQ(map->costLimit, 2000);
    EXPECT_EQ(findGridCellMap(town), map);
    EXPECT_STREQ(PathGridDataManager::Description, "Pathfinding grid Database");

    GameCore::instance().logFlags() |= debugflags::ResourceLog;
    LogWatch log;
    grids.releaseAll();
    EXPECT_TRUE(log.saw("Release path finding grid [grid_town]"));
}

TEST_F(PathGridRepository, MissingDamagedOrForeignDataIsNoGrid)
{
    struct Case {
        const char* name;
        const char* first;
    };
    const Case cases[] = {
        {"grid_none", "Fail while create pathfind [grid_none]: Resource file [grid_none.grid] not found"},
        {"grid_cut", "Fail read pathfind [grid_cut] header"},
        {"grid_model", "Fail read pathfind [grid_model] header"},
    };
    for (const Case& c : cases) {
        // The watch starts before the request, so messages from either the request or the lookup
        // are caught.
        LogWatch log;
        PathGridSlot& slot = grids.request(c.name, true);
        EXPECT_EQ(findGridCellMap(slot), nullptr) << c.name;
        EXPECT_TRUE(log.saw(c.first)) << c.name;
        EXPECT_TRUE(log.saw(std::string("Can't find grid [") + c.name + "]")) << c.name;
    }
}

} // namespace
