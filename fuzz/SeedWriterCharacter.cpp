// The seeds of the character formats: path grids, teleport lists, waypoints,
// controllers, boats and triggers.

#include "fuzz/SeedWriter.h"

#include <memory>
#include <vector>

#include "character/Grid.h"
#include "character/TeleportPointList.h"
#include "core/DataStream.h"
#include "core/Matrix43.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/NavigationFuzz.h"
#include "tests/support/GridFixtures.h"
#include "tools/packwriter/ControllerWriter.h"
#include "tools/packwriter/GridWriter.h"
#include "tools/packwriter/ModelSaveWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/TriggerWriter.h"

namespace fuzzseeds {

// Each grid goes through gridFile, so the seeds differ only in their spec: four fixture fields of
// different shapes, one with unusual header values, and a default spec.
void gridFileSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    seeds.add(gridFile(fuzzsupport::walledField()));
    seeds.add(gridFile(testsupport::mazeGrid(12, 7)));
    seeds.add(gridFile(testsupport::bridgeGrid(10)));
    seeds.add(gridFile(testsupport::walledGoalGrid(16)));
    // Starts from a plain field and changes what the fixture leaves alone: a negative first row, a
    // cell size of one half, and reserved values that aren't all zero.
    GridSpec offset = testsupport::openFieldGrid(3);
    offset.firstRow = -2;
    offset.cellSize = 0.5f;
    offset.reserved = {1, 2, 3};
    seeds.add(gridFile(offset));
    seeds.add(gridFile(GridSpec{}));
}

// Path objects with a route of cells, with points only, and registered.
void gridRecordSeeds(SeedFolder& seeds)
{
    // The slot must already hold data with a cell map, because the next line dereferences it
    // without a check.
    PathGridSlot& slot = fuzzsupport::fuzzGridSlot();
    GridCellMap& map = *slot.entry.data->cellMap();
    std::unique_ptr<Grid> grid = Grid::create(false, &slot, nullptr, "walker");
    // Captures the grid by reference, so each call writes the state it has at that moment. The
    // steps between the calls are what make the four seeds differ.
    const auto add = [&] { seeds.add(fuzzsupport::written([&](DataStream& s) { return grid->write(s); })); };
    add();
    grid->findPath(makeGridCellId(0, 0), makeGridCellId(5, 5), 30.0f);
    Matrix43 end = Matrix43::identity();
    // Takes the goal's position from the same cell, (5, 5), that findPath was given, so the end
    // matrix agrees with the route. Without this the end would stay at the identity's origin.
    map.cellPosition(makeGridCellId(5, 5), end.translation());
    grid->setEnd(end);
    grid->steer(Vector{0.5f, 0.0f, 0.5f});
    add();
    grid->push();
    add();
    // The pop matches the push above, so the last seed is written with the registration undone.
    // The cell list is then emptied directly, leaving the rest of the path object as it was.
    grid->pop(0);
    grid->cells.items.clear();
    add();
}

void controllerSeeds(SeedFolder& characters, SeedFolder& controls, SeedFolder& models)
{
    // A default record gives the plainest valid input; the walking one below fills the optional
    // parts and is the base for the later seeds in this method.
    packwriter::CharacterSpec plain;
    characters.add(packwriter::characterRecord(plain));
    packwriter::CharacterSpec walking;
    // Bits 1, 2 and 20 together give 0x100006, so both the low and the high part of the word are
    // in use.
    walking.control = (1u << 1) | (1u << 2) | (1u << 20);
    walking.pending = 1;
    walking.displacement = {0.5f, 0.0f, 0.25f};
    walking.animator.state = 11;
    walking.animator.flags = 1u << 15;
    walking.animator.stateTime = 1.5;
    walking.animator.control.state = {2, 0, 0, 4, 0};
    walking.animator.control.rulesName = "man.hero";
    // The empty name in the middle makes a gap, so a reader has to keep the third handler in its
    // own place.
    walking.handlers = {"arrived", "", "acted"};
    characters.add(packwriter::characterRecord(walking));
    controls.add(packwriter::animationControlRecord(packwriter::AnimationControlSpec{}));
    controls.add(packwriter::animationControlRecord(walking.animator.control));
    // A move command of every kind of target.
    for (int32_t type = 1; type < 7; ++type) {
        // A fresh copy for each type from 1 to 6, so nothing carries over from the previous round
        // and only the state, flags and target differ from walking.
        packwriter::CharacterSpec commanded = walking;
        commanded.animator.state = 4;
        // Keeps bit 15 from walking and adds bit 10, which gives 0x8400.
        commanded.animator.flags = (1u << 10) | (1u << 15);
        // The target is empty by default and has to be given a value before its fields can be
        // reached through the arrow.
        commanded.animator.target = packwriter::ControllerTargetSpec{};
        commanded.animator.target->type = type;
        // Type 1 gets a name in braces, the other five a bare one.
        commanded.animator.target->name = type == 1 ? "{door}" : "route";
        commanded.animator.target->action = 1;
        characters.add(packwriter::characterRecord(commanded));
    }
    packwriter::ModelSave hero;
    hero.name = "hero";
    hero.controllerKind = 1;
    // The finished record is stored as bytes inside the model save, so a reader of models reaches
    // the controller format through it.
    hero.controllerState = packwriter::characterRecord(walking);
    models.add(packwriter::modelSave(hero));
}

void boatSeeds(SeedFolder& boats)
{
    boats.add(packwriter::boatRecord(packwriter::BoatSpec{}));
    // Two commanded boats with target types 1 and 4; with the default record above that makes
    // three seeds.
    for (int32_t type : {1, 4}) {
        packwriter::BoatSpec swimming;
        swimming.control = 1u << 1;
        swimming.pending = 1;
        swimming.force = {0.5f, 0.0f, 0.25f};
        swimming.torque = {0.0f, 2.0f, 0.0f};
        swimming.animator.state = 4;
        swimming.animator.flags = 1u << 10;
        swimming.animator.target = packwriter::ControllerTargetSpec{};
        swimming.animator.target->type = type;
        swimming.animator.target->name = "pier";
        swimming.animator.control.rulesName = "skiff";
        // Here the empty handler name comes last, where the character record has it in the middle.
        swimming.handlers = {"landed", "near", ""};
        boats.add(packwriter::boatRecord(swimming));
    }
}

void teleportSeeds(SeedFolder& seeds)
{
    // The same list is written twice, first with no points and then with three.
    TeleportPointList list;
    seeds.add(fuzzsupport::written([&](DataStream& s) { return list.write(s); }));
    for (float x : {2.0f, 6.5f, 12.0f}) {
        // Value-initialised, so fields not set below are zero and the seed comes out the same on
        // each run.
        TeleportPoint point{};
        point.time = x * 3.0;
        point.frame = Matrix43::identity();
        point.frame.translation() = {x, 0.5f, -x};
        point.distance = x;
        // Only the last point is unusable: x = 2 gives time 6, distance 2 and usable 1, while x =
        // 12 gives time 36, distance 12 and usable 0.
        point.usable = x < 10.0f ? 1 : 0;
        list.points.push_back(point);
    }
    seeds.add(fuzzsupport::written([&](DataStream& s) { return list.write(s); }));
}

void triggerSeeds(SeedFolder& records, SeedFolder& sets, SeedFolder& controllers)
{
    using namespace packwriter;
    TriggerRecord door;
    door.name = "door";
    records.add(triggerRecord(door));
    TriggerRecord bench;
    bench.physicsTrigger = 0x2A;
    bench.enabled = 1;
    bench.frame[9] = 4.0f;
    bench.size = {1.0f, 1.0f, 1.0f};
    bench.inside = -1;
    bench.name = "^bench";
    records.add(triggerRecord(bench));
    TriggerRecord longest;
    // A name of 127 characters, to exercise long names next to the short ones above.
    longest.name.assign(127, 'n');
    records.add(triggerRecord(longest));
    sets.add(triggerSetRecord({}));
    // The last id needs more than 16 bits, unlike the two before it; the set above has no ids at
    // all.
    sets.add(triggerSetRecord({0x11, 0x22, 0x0100000F}));
    PositionControllerRecord still;
    controllers.add(positionControllerRecord(still));
    PositionControllerRecord moved;
    moved.frame[9] = 5.0f;
    moved.limits = {1.5f, 0.5f, 0.25f};
    moved.offset.value = {0.25f, -0.125f, 0.0f};
    // The first stage holds twice the offset's own value (0.25 becomes 0.5, -0.125 becomes -0.25),
    // so the two can be told apart in the record.
    moved.offset.stages[0].value = {0.5f, -0.25f, 0.0f};
    // Puts a non-zero value in a reserved field, which the default record doesn't set.
    moved.reserved[7] = 0xDEADBEEF;
    controllers.add(positionControllerRecord(moved));
}

void waypointSeeds(SeedFolder& seeds)
{
    // A local copy, changed further down; the untouched list has to be written before that.
    std::vector<packwriter::PoseSpec> poses = seedPoses();
    seeds.add(packwriter::waypointFile({}));
    seeds.add(packwriter::waypointFile(poses));
    // Out of name order with a duplicate: sorted and dropped on reading.
    std::vector<packwriter::PoseSpec> unsorted(poses.rbegin(), poses.rend());
    // Poses a, b, c become c, b, a, a: reversed, with the first one repeated at the end.
    unsorted.push_back(poses.front());
    seeds.add(packwriter::waypointFile(unsorted));
    // A camera whose matrix has no inverse among the others: refused alone.
    packwriter::PoseSpec flat{.type = 3, .name = "cam.flat"};
    flat.matrix = {};
    // Goes in second place, so a, b, c become a, cam.flat, b, c and good poses stand before the
    // refused one and, given at least two poses, after it.
    poses.insert(poses.begin() + 1, flat);
    seeds.add(packwriter::waypointFile(poses));
}

} // namespace fuzzseeds
