/*
 * Tests the Grid object, which holds one mover's route over a loaded grid resource: how it is
 * created, how it picks start and goal cells, how it is registered and released, and how its
 * record is written and read. Tests first load a grid into the fixture's slot and then create the
 * object from that slot, because the cell ids in a route mean something only together with that
 * slot's map. Registration is observed through the slot's reference count, which push raises and
 * pop or destruction lowers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "character/Grid.h"
#include "core/DataStream.h"
#include "core/StreamIO.h"
#include "tests/character/GridTestSupport.h"
#include "tests/character/NavigationFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using gridtest::cellAt;
using gridtest::field;
using gridtest::flatRow;
using navigationtest::NavigationTest;
using testsupport::LogWatch;

using PathObjects = NavigationTest;

// The flag alone decides: the slot's data stays loaded throughout, and clearing the flag makes
// creation work again.
TEST_F(PathObjects, AnUnusableGridResourceMakesNoObject)
{
    load(field(2, 2));
    slot->entry.flags |= ResourceEntryBase::unavailable;
    EXPECT_EQ(makeGrid(), nullptr);
    slot->entry.flags &= ~ResourceEntryBase::unavailable;
    // A name of 200 characters is cut to 127 and does not make creation fail.
    auto grid = makeGrid(std::string(200, 'n').c_str());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(std::string(grid->name()), std::string(127, 'n'));
    // nameField gives the name of the grid resource, not the object's own.
    EXPECT_STREQ(grid->nameField(), "grid_town");
    EXPECT_EQ(grid->kind(), GameObjectKind::Grid);
    EXPECT_EQ(grid->ownerHandle(), scene->handle());
    EXPECT_TRUE(grid->isHidden());
    // With true as first argument the object is made to be filled by read, so the name passed in
    // is dropped and the record brings its own.
    EXPECT_STREQ(Grid::create(true, slot.get(), scene.get(), "ignored")->name(), "");
}

// findCell without a tolerance finds the middle cell from 2.5 units up just as it does from 1.5.
// The limit on height is therefore findStartCell's own, and beyond it the result comes from
// findNearestCell with a bound of 3.
TEST_F(PathObjects, AStartHighAboveItsCellComesFromTheNearestCells)
{
    GridCellMap& map = load(field(3, 3));
    auto grid = makeGrid();
    const Vector standing{1.5f, 1.5f, 1.5f};
    EXPECT_EQ(grid->findStartCell(standing), cellAt(map, 1, 1));
    const Vector high{1.5f, 2.5f, 1.5f};
    ASSERT_EQ(map.findCell(high, true, 0.0f), cellAt(map, 1, 1));
    const GridCellId nearest = map.findNearestCell(high, {}, 3.0f);
    // Without this the last check would prove nothing, as both ways of choosing could lead to the
    // same cell.
    EXPECT_NE(nearest, cellAt(map, 1, 1));
    EXPECT_EQ(grid->findStartCell(high), nearest);
}

// The gap covers columns 4 to 6. From x = 5.5 the centres of columns 3 and 7 are both 2 units
// away, so only the direction towards the mover can decide between them.
TEST_F(PathObjects, AGoalWithoutACellUnderItIsTheNearestCellOnTheMoversSide)
{
    packwriter::GridSpec spec;
    spec.heightRange = 8.0f;
    spec.rows.push_back(flatRow({0, 1, 2, 3, 7, 8, 9}));
    GridCellMap& map = load(spec);
    auto grid = makeGrid();
    const Vector balcony{5.5f, 0.0f, 0.5f};
    EXPECT_EQ(grid->findGoalCell(balcony, {9.5f, 0.0f, 0.5f}), cellAt(map, 0, 7));
    EXPECT_EQ(grid->findGoalCell(balcony, {0.5f, 0.0f, 0.5f}), cellAt(map, 0, 3));
    // On a cell: that cell.
    EXPECT_EQ(grid->findGoalCell({8.5f, 1.0f, 0.5f}, {0.5f, 0.0f, 0.5f}), cellAt(map, 0, 8));
    // High above a cell, the search runs at the mover's height.
    EXPECT_EQ(grid->findGoalCell({8.5f, 5.0f, 0.5f}, {0.5f, 0.0f, 0.5f}), map.findNearestCell({8.5f, 0.0f, 0.5f}, {-1.0f, 0.0f, 0.0f}, 10.0f));
}

// The cells are 40 columns apart with a distance of 30, so the request is refused before it
// touches the stored route: the cells of the earlier 5-column route are still there.
TEST_F(PathObjects, CellsFartherApartThanTheDistanceAreNotSearched)
{
    GridCellMap& map = load(field(48, 2));
    auto grid = makeGrid();
    ASSERT_TRUE(grid->findPath(cellAt(map, 0, 0), cellAt(map, 0, 5), 30.0f));
    // A copy, since a reference would change along with the route and always compare equal.
    const std::vector<int32_t> before = grid->cells.items;
    EXPECT_FALSE(grid->findPath(cellAt(map, 0, 0), cellAt(map, 0, 40), 30.0f));
    EXPECT_EQ(grid->cells.items, before);
    EXPECT_TRUE(grid->pointPath.empty());
}

// A new object is hidden, and push refuses hidden ones; a successful findPath makes it visible. A
// second push without a pop is refused and must not add a second reference, but after a pop the
// object can be pushed again.
TEST_F(PathObjects, PushNeedsARouteAndHappensOnce)
{
    GridCellMap& map = load(field(6, 2));
    auto grid = makeGrid();
    {
        LogWatch log;
        EXPECT_FALSE(grid->push());
        EXPECT_TRUE(log.saw("Can't push invisible grid: push only at visible phase"));
        EXPECT_FALSE(grid->pop(0));
        EXPECT_TRUE(log.saw("Can't pop grid [hero]: push first"));
    }
    ASSERT_TRUE(grid->findPath(cellAt(map, 0, 0), cellAt(map, 1, 5), 30.0f));
    EXPECT_FALSE(grid->isHidden());
    EXPECT_TRUE(grid->push());
    EXPECT_EQ(slot->references(), 1);
    {
        LogWatch log;
        EXPECT_FALSE(grid->push());
        EXPECT_TRUE(log.saw("Can't push object [hero] twice"));
    }
    EXPECT_TRUE(grid->pop(0));
    EXPECT_EQ(slot->references(), 0);
    EXPECT_TRUE(grid->push());
    // Created before the reset so that the message from the destructor is seen. Destroying a
    // registered object is reported, yet its reference is still given back.
    LogWatch log;
    grid.reset();
    EXPECT_TRUE(log.saw("Grid Destructor: Object [hero] is registered: Unregister before release"));
    EXPECT_EQ(slot->references(), 0);
}

// release ends the route but not the object: it goes back to being hidden, with no cells and no
// points.
TEST_F(PathObjects, ReleaseDropsTheRoute)
{
    GridCellMap& map = load(field(6, 2));
    auto grid = makeGrid();
    ASSERT_TRUE(grid->findPath(cellAt(map, 0, 0), cellAt(map, 1, 5), 30.0f));
    EXPECT_TRUE(grid->release());
    EXPECT_TRUE(grid->isHidden());
    EXPECT_TRUE(grid->cells.empty());
    EXPECT_TRUE(grid->pointPath.empty());
}

// write and read both return the number of bytes, so equal results show that the whole record was
// consumed. The cursor and directions are set to values a new object would hardly hold, to make a
// skipped field visible.
TEST_F(PathObjects, RecordsRoundTripWithCellsOrWithPoints)
{
    GridCellMap& map = load(field(8, 3));
    auto grid = makeGrid();
    ASSERT_TRUE(grid->findPath(cellAt(map, 0, 0), cellAt(map, 2, 7), 30.0f));
    Matrix43 end = Matrix43::identity();
    end.translation() = {7.5f, 0.0f, 2.5f};
    grid->setEnd(end);
    grid->cursor = 3;
    grid->moveDirection = {1.0f, 0.0f, 0.0f};
    grid->headDirection = {0.0f, 0.0f, 1.0f};

    MemoryStream stream;
    const int written = grid->write(stream);
    ASSERT_GT(written, 0);
    // Writing leaves the position at the end of the data, so it has to go back to the start before
    // reading.
    stream.setPosition(0);
    auto loaded = Grid::create(true, slot.get(), scene.get(), nullptr);
    ASSERT_EQ(loaded->read(stream), written);
    EXPECT_STREQ(loaded->name(), "hero");
    EXPECT_EQ(loaded->flags, grid->flags);
    EXPECT_EQ(loaded->endFrame, grid->endFrame);
    EXPECT_EQ(loaded->cells.items, grid->cells.items);
    EXPECT_EQ(loaded->cursor, 3);
    EXPECT_EQ(loaded->moveDirection, grid->moveDirection);
    EXPECT_EQ(loaded->headDirection, grid->headDirection);
    // Points are not stored with cells: they come back on first use.
    EXPECT_TRUE(loaded->pointPath.empty());
    // points builds the list again from the cells, and the result must equal the original points
    // exactly.
    EXPECT_EQ(loaded->points().items, grid->pointPath.items);

    // Without cells the points themselves are stored.
    grid->cells.items.clear();
    MemoryStream pointsOnly;
    ASSERT_GT(grid->write(pointsOnly), 0);
    pointsOnly.setPosition(0);
    auto second = Grid::create(true, slot.get(), scene.get(), nullptr);
    ASSERT_EQ(second->read(pointsOnly), pointsOnly.size());
    EXPECT_EQ(second->pointPath.items, grid->pointPath.items);
}

// A failed read must return a negative value and still leave a name that ends within 127
// characters, whatever point it failed at.
TEST_F(PathObjects, DamagedRecordsFailTheirRead)
{
    load(field(4, 1));
    auto grid = makeGrid();
    // One valid cell is enough to make the record store cells, not points.
    grid->cells.items = {static_cast<int32_t>(makeGridCellId(0, 0))};
    MemoryStream good;
    grid->write(good);
    struct Case {
        const char* what;
        std::function<void(MemoryStream&)> build;
    };
    const Case cases[] = {
        {"name over 127 characters",
         [](MemoryStream& s) { streamio::writeString16(s, std::string(128, 'x')); }},
        {"cell count past the data",
         [](MemoryStream& s) {
             streamio::writeString16(s, "hero");
             // The count claims 1000 cells while only one follows. It has to be checked against
             // the data left in the stream.
             streamio::writeAll(s, uint32_t{2}, Matrix43::identity(), uint32_t{1000}, int32_t{0});
         }},
        {"cut record",
         [&good](MemoryStream& s) { s.write(good.data(), good.size() - 3); }},
    };
    for (const Case& c : cases) {
        MemoryStream stream;
        c.build(stream);
        stream.setPosition(0);
        auto loaded = Grid::create(true, slot.get(), scene.get(), nullptr);
        EXPECT_LT(loaded->read(stream), 0) << c.what;
        EXPECT_LE(std::strlen(loaded->name()), 127u) << c.what;
    }
}

// The registration is part of the saved state: the object is destroyed while still pushed, and
// reading its record into a new one pushes that one in turn. The count of 0 in between makes sure
// that the later 1 comes from the loaded object.
TEST_F(PathObjects, ARegisteredObjectIsRegisteredAgainWhenItsRecordIsRead)
{
    GridCellMap& map = load(field(6, 2));
    auto grid = makeGrid();
    ASSERT_TRUE(grid->findPath(cellAt(map, 0, 0), cellAt(map, 1, 5), 30.0f));
    ASSERT_TRUE(grid->push());
    MemoryStream stream;
    const int written = grid->write(stream);
    grid.reset();
    ASSERT_EQ(slot->references(), 0);

    auto loaded = Grid::create(true, slot.get(), scene.get(), nullptr);
    stream.setPosition(0);
    ASSERT_EQ(loaded->read(stream), written);
    EXPECT_TRUE(loaded->flags & Grid::PushedBit);
    EXPECT_EQ(slot->references(), 1);
    // Reading into it again leaves its one place in the list.
    stream.setPosition(0);
    // The object is already registered, so a reader that simply pushed again would raise the count
    // to 2.
    ASSERT_EQ(loaded->read(stream), written);
    EXPECT_EQ(slot->references(), 1);

    // A record cut before its end claims no registration.
    MemoryStream cut;
    cut.write(stream.data(), written - 3);
    cut.setPosition(0);
    // The failing read also takes away the registration the object had from the reads before, so
    // the flag and the reference count stay in step.
    EXPECT_LT(loaded->read(cut), 0);
    EXPECT_FALSE(loaded->flags & Grid::PushedBit);
    EXPECT_EQ(slot->references(), 0);
}

// A saved cursor is not to be trusted as an index. Negative and huge values must lead straight to
// the end, and with 0x7FFFFFFF even adding a look-ahead to it would overflow. From x = 0.5 to the
// end at 7.5 the distance is 7, along +x.
TEST_F(PathObjects, ASavedCursorOffThePointsHeadsForTheEnd)
{
    GridCellMap& map = load(field(8, 3));
    for (int32_t cursor : {-5, 1 << 30, 0x7FFFFFFF}) {
        auto grid = makeGrid();
        ASSERT_TRUE(grid->findPath(cellAt(map, 0, 0), cellAt(map, 2, 7), 30.0f));
        Matrix43 end = Matrix43::identity();
        end.translation() = {7.5f, 0.0f, 2.5f};
        grid->setEnd(end);
        grid->cursor = cursor;
        const float remaining = grid->steer({0.5f, 0.0f, 2.5f});
        EXPECT_FLOAT_EQ(remaining, 7.0f) << cursor;
        EXPECT_EQ(grid->moveDirection, (Vector{1.0f, 0.0f, 0.0f})) << cursor;
    }
}

} // namespace
