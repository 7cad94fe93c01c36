// Damaged model files fail their load with the repository's log line, never
// loading zeros, overrunning a field or leaving a range that reads past a buffer.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/model/ModelFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using modeltest::ModelFixture;
using packwriter::Bytes;
using packwriter::ModelRecord;
using testsupport::LogWatch;

// A model with a light, a particle link, properties with a rule and an action:
// every block a damage can reach.
ModelRecord sound()
{
    ModelRecord model = modeltest::oneElementModel(modeltest::simpleMesh());
    packwriter::LightRecord lamp;
    lamp.name = "lamp";
    model.lights = {lamp};
    model.particles.push_back({"smoke", "fx", ""});
    model.properties.rules = {{"idle", {{"stand", 1, 1.0f}}}};
    packwriter::ActionRecord open;
    open.name = "open";
    // The action stands in both parts because loading the data part replaces the actions read from
    // the header.
    model.headerActions = {open};
    model.dataActions = {open};
    return model;
}

// One way to break a model: `edit` changes a fresh record before packwriter turns it into bytes,
// so no damage carries over to the next case.
struct Damage {
    std::string what;
    std::function<void(ModelRecord&)> edit;
};

// Each damaged header is stored under its own slot name; its load must return false, leave no data
// in the entry and log that name. Files cut short must fail and log in the same way.
TEST(ModelDamage, DamagedHeadersFailTheirLoad)
{
    // Four kinds of damage: wrong magics, kinds outside the known values, counts larger than the
    // file can hold and names too long for their fields. The counts are set apart from the lists,
    // so a header can promise a million elements while the record holds one.
    const std::vector<Damage> cases = {
        {"model magic", [](ModelRecord& m) { m.magic = 1; }},
        {"kind 3", [](ModelRecord& m) { m.kind = 3; }},
        {"properties magic", [](ModelRecord& m) { m.properties.magic = 2; }},
        {"element magic", [](ModelRecord& m) { m.elements[0].magic = 3; }},
        {"mesh magic", [](ModelRecord& m) { m.elements[0].lods[1].magic = 4; }},
        {"light magic", [](ModelRecord& m) { m.lights[0].magic = 5; }},
        {"light kind", [](ModelRecord& m) { m.lights[0].kind = 7; }},
        {"element count past the end", [](ModelRecord& m) { m.elementCount = 1000000; }},
        {"light count past the end", [](ModelRecord& m) { m.lightCount = 1000000; }},
        {"particle count past the end", [](ModelRecord& m) { m.particleCount = 1000000; }},
        {"action count past the end", [](ModelRecord& m) { m.actionCount = 0x40000000; }},
        {"range count past the end", [](ModelRecord& m) { m.elements[0].lods[0].rangeCount = 0x7FFFFFFF; }},
        {"bone count past the end", [](ModelRecord& m) { m.elements[0].lods[0].boneCount = 0xFFFFFFFF; }},
        {"element name of 200", [](ModelRecord& m) { m.elements[0].name = std::string(200, 'e'); }},
        {"light name of 128", [](ModelRecord& m) { m.lights[0].name = std::string(128, 'l'); }},
        {"rule name of 255", [](ModelRecord& m) { m.properties.rules[0].name = std::string(255, 'r'); }},
        {"light rule of 128", [](ModelRecord& m) { m.properties.lightRules[2] = std::string(128, 'd'); }},
        {"action name of 300", [](ModelRecord& m) { m.headerActions[0].name = std::string(300, 'a'); }},
        {"bone name of 128", [](ModelRecord& m) { m.elements[0].lods[0].bones[0].name = std::string(128, 'b'); }},
    };
    ModelFixture fixture;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ModelRecord model = sound();
        cases[i].edit(model);
        fixture.add("m" + std::to_string(i), model);
    }
    const Bytes whole = packwriter::modelHeader(sound());
    // From an empty file to one that lacks just its last byte. The data part stays whole, so a
    // failure can come from the header alone.
    const std::vector<std::size_t> cuts = {0, 4, 8, 59, 63, whole.size() / 2, whole.size() - 1};
    for (std::size_t cut : cuts)
        fixture.addRaw("cut" + std::to_string(cut), Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)),
                       packwriter::modelData(sound()));
    fixture.add("whole", sound());
    ASSERT_TRUE(fixture.start(false));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string name = "m" + std::to_string(i);
        LogWatch log;
        auto& entry = fixture.slot(name.c_str()).entry;
        EXPECT_FALSE(entry.loadHeader());
        // A half-read header must not stay in the entry, where a later use could take it for a
        // loaded model.
        EXPECT_EQ(entry.data, nullptr);
        EXPECT_TRUE(log.saw("Fail read model [" + name + "] header"));
    }
    for (std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        const std::string name = "cut" + std::to_string(cut);
        LogWatch log;
        EXPECT_FALSE(fixture.slot(name.c_str()).entry.loadHeader());
        EXPECT_TRUE(log.saw("Fail read model [" + name + "] header"));
    }
    // The undamaged record loads from the same package, so the failures above come from the damage
    // and not from sound() or the fixture.
    EXPECT_NE(fixture.load("whole"), nullptr);
}

// The header loads here and the data part fails. Where the mesh itself finds the trouble, its own
// line with the offending numbers is expected beside the repository's.
TEST(ModelDamage, DamagedDataFailsItsLoadWithTheRangeLogged)
{
    struct DataDamage {
        std::string what;
        std::function<void(ModelRecord&)> edit;
        std::string logged;  // the mesh's own line, when it logs one
    };
    // The simple mesh has three indices and three vertices, so index 3 is the first out of range
    // and six indices overrun the list. Index 65536 would turn into a valid 0 if it were cut to 16
    // bits before the check, so it has to be compared at full width. Format 49 is one past the
    // last, as formats run from 0 to 48.
    const std::vector<DataDamage> cases = {
        {"element magic", [](ModelRecord& m) { m.elements[0].magic = 3; }, ""},
        {"mesh magic", [](ModelRecord& m) { m.elements[0].lods[0].dataMagic = 4; }, ""},
        {"stream magic", [](ModelRecord& m) { m.elements[0].lods[0].streams[0][0] ^= 0xFF; }, ""},
        {"stream format 49",
         [](ModelRecord& m) {
             m.elements[0].lods[0].streams[0] = packwriter::meshStream(packwriter::MeshStreamMagic, 49, 0, {});
         },
         ""},
        {"stream count past the end", [](ModelRecord& m) { m.elements[0].lods[0].streamCount = 0x10000000; }, ""},
        {"index count past the end", [](ModelRecord& m) { m.elements[0].lods[0].indexCount = 0x10000000; }, ""},
        {"a range on a missing stream", [](ModelRecord& m) { m.elements[0].lods[0].ranges[0].stream = 1; },
         "Mesh range [0] addresses no stream [1]"},
        {"a range past the indices",
         [](ModelRecord& m) {
             m.elements[0].lods[0].ranges[0].triangleCount = 2;
             m.elements[0].lods[0].ranges[0].indexCount = 6;
         },
         "Mesh range [0] reaches past the index list [6 of 3]"},
        {"an index past the vertices", [](ModelRecord& m) { m.elements[0].lods[0].indices[2] = 3; },
         "Mesh range [0] index [3] is past its stream's 3 vertices"},
        {"an index past 16 bits", [](ModelRecord& m) { m.elements[0].lods[0].indices[1] = 65536; },
         "Mesh range [0] index [65536] is past its stream's 3 vertices"},
        {"a range whose stream's runs are apart",
         [](ModelRecord& m) {
             // Each index here is within its own stream's vertex count and the ranges fit the list
             // of nine, which leaves the gap between stream 0's two ranges as the sole damage.
             auto& mesh = m.elements[0].lods[0];
             mesh.streams.push_back(modeltest::streamOf(4, 10));
             mesh.indices = {0, 1, 2, 7, 8, 9, 0, 1, 2};
             // Stream 0's ranges sit at 0 and 6; stream 1's between them.
             mesh.ranges = {modeltest::range(0, 3, 0, 1), modeltest::range(0, 3, 6, 1),
                            modeltest::range(1, 10, 3, 1)};
         },
         "Mesh stream [0] ranges do not make one run of its own vertices"},
    };
    ModelFixture fixture;
    const ModelRecord good = sound();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ModelRecord model = sound();
        cases[i].edit(model);
        // The header stays whole: ranges live in it, so only the data part differs.
        const bool rangeDamage = cases[i].what.rfind("a range", 0) == 0;
        // The wording of a label matters: one that begins with "a range" keeps its damaged header,
        // because ranges are stored there. The other cases get the sound header, since an edit
        // such as the element magic would otherwise stop loadHeader() and the data part would not
        // be reached.
        fixture.addRaw("d" + std::to_string(i), packwriter::modelHeader(rangeDamage ? model : good),
                       packwriter::modelData(model));
    }
    const Bytes whole = packwriter::modelData(good);
    // The checking loop further down builds the slot names from the same cuts, so both lists must
    // change together.
    for (std::size_t cut : {std::size_t{0}, std::size_t{6}, whole.size() / 2, whole.size() - 1})
        fixture.addRaw("cut" + std::to_string(cut), packwriter::modelHeader(good),
                       Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    ASSERT_TRUE(fixture.start(false));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string name = "d" + std::to_string(i);
        auto& entry = fixture.slot(name.c_str()).entry;
        ASSERT_TRUE(entry.loadHeader());
        LogWatch log;
        EXPECT_FALSE(entry.loadData());
        EXPECT_TRUE(log.saw("Fail read model [" + name + "] data"));
        // An empty text means that just the repository's line is expected.
        if (!cases[i].logged.empty())
            EXPECT_TRUE(log.saw(cases[i].logged));
        // Data that failed to load must not reach the device, so allocating it fails as well.
        EXPECT_FALSE(entry.allocate());
    }
    for (std::size_t cut : {std::size_t{0}, std::size_t{6}, whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        const std::string name = "cut" + std::to_string(cut);
        auto& entry = fixture.slot(name.c_str()).entry;
        ASSERT_TRUE(entry.loadHeader());
        LogWatch log;
        EXPECT_FALSE(entry.loadData());
        EXPECT_TRUE(log.saw("Fail read model [" + name + "] data"));
    }
}

// A name that fills its field to the last byte leaves no room for a terminator. Unlike the
// over-long names of elements, lights or bones it does not fail the load: the 128th character
// gives way to the end of the string and 127 remain.
TEST(ModelDamage, UnterminatedParticleNamesStayInsideTheirFields)
{
    ModelRecord model = sound();
    model.particles[0].name = std::string(128, 'S');
    model.particles[0].bone = std::string(128, 'B');
    ModelFixture fixture;
    fixture.add("smoky", model);
    ASSERT_TRUE(fixture.start(false));
    Q7ModelDefault* loaded = fixture.load("smoky", false);
    ASSERT_NE(loaded, nullptr);
    // The file holds capitals and the expected text is in lower case, since reading folds these
    // names.
    EXPECT_EQ(std::string(loaded->particles[0].name), std::string(127, 's'));
    EXPECT_EQ(std::string(loaded->particles[0].particle), "fx");
    EXPECT_EQ(std::string(loaded->particles[0].bone), std::string(127, 'b'));
}

} // namespace
