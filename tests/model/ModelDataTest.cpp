// Model data read through the model data repository from files written by
// packwriter: every block and all 49 stream formats read and written back byte
// for byte, the edge cases of elements, meshes and properties, the XML dump and
// damaged files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/StreamIO.h"
#include "core/XmlDocument.h"
#include "render/LightDataManager.h"
#include "tests/model/ModelFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using modeltest::ModelFixture;
using packwriter::Bytes;
using testsupport::LogWatch;

// Builds model records in memory, has packwriter turn them into bytes, reads those through the
// repository or straight into a Q7Mesh, and compares fields, bytes or XML with what went in. A
// model arrives in two parts, header first and data second; the mesh tests make the same choice
// with the last argument of read() and write(). Some tests fill a Q7ModelDefault by hand instead
// and send it through its header part without a repository, using throughHeader().
packwriter::ActionRecord action(std::string name, std::string bone = "")
{
    packwriter::ActionRecord a;
    a.name = std::move(name);
    a.bone = std::move(bone);
    a.action2parent[9] = 1.5f;
    a.size = {0.5f, 1.0f, 2.0f};
    a.spot = {0.0f, 0.25f, -1.0f};
    return a;
}

// Every block of the format: properties with rules, a point and a direct
// light, a particle link, an element with extra floats and cloth whose level 0
// holds one stream of each of the 49 formats, and a second plain element.
packwriter::ModelRecord everyBlockModel()
{
    packwriter::ModelRecord model;
    model.headerValue = 7;
    // The last three values are the source position, so its z is 11 + 0.5 = 11.5 in the test that
    // loads this model.
    for (int i = 0; i < 12; ++i)
        model.bounds[static_cast<std::size_t>(i)] = static_cast<float>(i) + 0.5f;
    model.properties.textureSet = 2;
    model.properties.lightRules = {"dawn", "", "dusk", "night"};
    // The rule without animations and the empty light rule above are deliberate cases: empty lists
    // and texts must survive the way through the file too.
    model.properties.rules = {{"idle", {{"stand", 0x101, 1.5f}, {"look", 0x80, 0.5f}}}, {"walk", {}}};

    packwriter::LightRecord lamp;
    lamp.name = "lamp";
    lamp.bone = "head";
    lamp.flags = 0x10;
    lamp.colour = {1.0f, 0.5f, 0.25f};
    lamp.lightSets = {"a", "b", "c", "d"};
    lamp.textures[0] = packwriter::textureNamed("glow");
    lamp.radius = 4.0f;
    lamp.world[9] = 3.0f;
    packwriter::LightRecord sun;
    sun.kind = 1;
    sun.name = "sun";
    sun.material = 0;
    sun.mode = 1;
    sun.textures[1] = packwriter::textureNamed("mask", 0, 2, 3);
    sun.radius = 5.0f;
    sun.distance = 10.0f;
    model.lights = {lamp, sun};
    model.particles.push_back({"smoke", "fx_smoke", "head"});

    packwriter::ElementRecord body;
    body.name = "body";
    body.flags = 0x2 | 0x4 | 0x8;
    body.extra = {1.0f, 2.0f, 3.0f};
    // A reference into `body`, so the level has to be filled before `body` is copied into the
    // model's list further down.
    packwriter::MeshRecord& mesh = body.lods[0];
    // Indices count from the start of their own stream, hence 0, 1, 2 for each format, while the
    // ranges sit one after another in the shared index list: format 48 starts at 3 * 48 = 144 and
    // the list ends at 147.
    for (uint32_t format = 0; format < 49; ++format) {
        mesh.streams.push_back(modeltest::streamOf(format, 3));
        mesh.ranges.push_back(modeltest::range(format, 3, 3 * format, 1));
        mesh.indices.insert(mesh.indices.end(), {0, 1, 2});
    }
    mesh.ranges[3].word4 = 0xABCD;
    mesh.ranges[5].box.bone = 1;
    mesh.placement[9] = 4.0f;
    mesh.placement2[0] = 2.0f;
    mesh.box.extents = {1.0f, 2.0f, 3.0f};
    mesh.bones = {{"root", 1}, {"spine", 2}};
    mesh.bones[1].bind[4] = 0.75f;
    std::array<uint8_t, 320> pose{};
    for (std::size_t i = 0; i < pose.size(); ++i)
        pose[i] = static_cast<uint8_t>(i);
    mesh.morphPoses = {pose};
    mesh.clothValue0 = 5;
    mesh.clothValue1 = 6;
    mesh.clothRecords = {std::array<uint8_t, 48>{1, 2, 3}, std::array<uint8_t, 48>{4}};
    model.elements.push_back(body);
    model.elements.push_back(modeltest::oneElementModel(modeltest::simpleMesh(), "door").elements[0]);
    model.headerActions = {action("open", "hinge"), action("look")};
    // Both parts must hold the same actions here. Loading the data replaces the header's actions,
    // so a header written afterwards carries those of the data part and would otherwise differ
    // from the original bytes.
    model.dataActions = model.headerActions;
    return model;
}

// The dump's own layout of a readable golden: each line starts with CR LF and
// two blanks per tab; attribute values are quoted with apostrophes.
std::string xmlText(const std::string& golden)
{
    std::string out;
    std::size_t begin = 0;
    while (begin < golden.size()) {
        std::size_t end = golden.find('\n', begin);
        // The last line has no line feed behind it. It runs to the end of the text, after which
        // `begin` lies past the size and the loop stops.
        if (end == std::string::npos)
            end = golden.size();
        std::string line = golden.substr(begin, end - begin);
        // Leading tabs give the depth: two tabs before <day/> become CR LF, four blanks and
        // <day/>.
        std::size_t tabs = 0;
        while (tabs < line.size() && line[tabs] == '\t')
            ++tabs;
        std::replace(line.begin(), line.end(), '"', '\'');
        out += "\r\n" + std::string(2 * tabs, ' ') + line.substr(tabs);
        begin = end + 1;
    }
    return out;
}

Bytes writeHeader(const Q7Model& model)
{
    MemoryStream out;
    EXPECT_GT(model.writeToStream(out), 0);
    return modeltest::bytesOf(out);
}

// The flag false asks writeBody() for the data part; throughHeader() passes true for the header.
Bytes writeData(const Q7Model& model)
{
    MemoryStream out;
    EXPECT_GE(model.writeBody(out, false), 0);
    return modeltest::bytesOf(out);
}

TEST(ModelData, EveryBlockAndAll49StreamFormatsLoadAndWriteBackByteForByte)
{
    ModelFixture fixture;
    const auto record = everyBlockModel();
    fixture.add("house", record);
    ASSERT_TRUE(fixture.start(false));
    Q7ModelDefault* model = fixture.load("house");
    ASSERT_NE(model, nullptr);

    ASSERT_EQ(model->elements.size(), 2u);
    const ModelDataElement& body = *model->elements[0];
    EXPECT_STREQ(body.name, "body");
    EXPECT_EQ(body.extra[2], 3.0f);
    const Q7Mesh& mesh = body.lods[0];
    ASSERT_EQ(mesh.streams.size(), 49u);
    for (int format = 0; format < 49; ++format)
        EXPECT_EQ(mesh.streams[static_cast<std::size_t>(format)]->formatIndex(), format);
    EXPECT_TRUE(mesh.has(meshflag::DataLoaded));
    EXPECT_TRUE(mesh.has(meshflag::HasCloth));
    EXPECT_FALSE(mesh.has(meshflag::Empty));
    EXPECT_TRUE(body.lods[1].has(meshflag::Empty));
    EXPECT_EQ(mesh.clothRecords.size(), 2u);
    EXPECT_STREQ(mesh.bones[1].name, "spine");
    EXPECT_EQ(model->lights.size(), 2u);
    EXPECT_EQ(model->lights[1]->kind(), Q7Light::DirectKind);
    EXPECT_STREQ(model->particles[0].particle, "fx_smoke");
    EXPECT_EQ(model->properties.rules[0].animations[1].speed, 0.5f);
    EXPECT_EQ(model->sourcePosition().z, 11.5f);

    // The comparison runs after both parts were loaded, so a value that reading changed or dropped
    // shows up even where no check above names it.
    EXPECT_EQ(writeHeader(*model), packwriter::modelHeader(record));
    EXPECT_EQ(writeData(*model), packwriter::modelData(record));
}

// The header's two actions give way to the single one of the data part and are not merged with it.
// An index or pointer into the list taken after the header load is out of date once loadData() has
// run.
TEST(ModelData, TheDataPartReplacesTheActionsOfTheHeader)
{
    ModelFixture fixture;
    auto record = modeltest::oneElementModel(modeltest::simpleMesh());
    record.headerActions = {action("open"), action("close")};
    record.dataActions = {action("push", "arm")};
    fixture.add("door", record);
    ASSERT_TRUE(fixture.start(false));
    Q7ModelDefault* model = fixture.load("door", false);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->actions.size(), 2u);
    ASSERT_TRUE(fixture.slot("door").entry.loadData());
    ASSERT_EQ(model->actions.size(), 1u);
    EXPECT_STREQ(model->actions[0].name, "push");
    EXPECT_STREQ(model->actions[0].bone, "arm");
    EXPECT_EQ(model->actions[0].spot2action.z, -1.0f);
}

// Writes the header part of `model` (then released) and reads it into `back`.
bool throughHeader(Q7ModelDefault& model, Q7ModelDefault& back)
{
    MemoryStream out;
    // The comma rewinds the stream between writing and reading, and the && skips the read when the
    // write failed. `back` stays loaded, so the caller has to release it.
    const bool ok = model.writeBody(out, true) > 0 && (out.setPosition(0), back.readBody(out, true) > 0);
    model.release("");
    return ok;
}

// The suffix is cut off and becomes the Hidden flag: door_hide comes back as door, and a bare
// _hide as an empty name. Without the underscore or the last letter the name passes through
// unchanged and unflagged.
TEST(ModelData, ElementNamesEndingInHideAreWrittenHidden)
{
    struct Case {
        std::string stored;
        std::string written;
        bool hidden;
    };
    const std::vector<Case> cases = {
        {"door_hide", "door", true}, {"_hide", "", true}, {"door", "door", false}, {"hide", "hide", false},
        {"door_hid", "door_hid", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Q7ModelDefault model(nullptr);
        model.elements.push_back(std::make_unique<ModelDataElement>());
        // Copies no terminator, so it relies on the name field starting out as zeros.
        std::memcpy(model.elements[0]->name, c.stored.data(), c.stored.size());
        Q7ModelDefault back(nullptr);
        ASSERT_TRUE(throughHeader(model, back));
        EXPECT_STREQ(back.elements[0]->name, c.written.c_str());
        EXPECT_EQ((back.elements[0]->flags & elementflag::Hidden) != 0, c.hidden);
        back.release("");
    }
}

// The flag is set when the first bone is not "root": a root in second place does not count, and
// levels without bones are flagged as well. The levels are filled alike, so the cases do not cover
// levels that disagree.
TEST(ModelData, TheNoRootFlagFollowsTheFirstBoneOfEveryLevel)
{
    struct Case {
        std::vector<std::string> bones;
        bool flagged;
    };
    const std::vector<Case> cases = {{{"arm", "root"}, true}, {{"root", "spine"}, false}, {{}, true}};
    for (const Case& c : cases) {
        Q7ModelDefault model(nullptr);
        model.elements.push_back(std::make_unique<ModelDataElement>());
        for (Q7Mesh& level : model.elements[0]->lods) {
            for (const std::string& name : c.bones) {
                MeshBone bone;
                std::memcpy(bone.name, name.data(), name.size());
                level.bones.push_back(bone);
            }
        }
        Q7ModelDefault back(nullptr);
        ASSERT_TRUE(throughHeader(model, back));
        EXPECT_EQ((back.elements[0]->flags & elementflag::NoRootBone) != 0, c.flagged) << c.bones.size();
        back.release("");
    }
}

TEST(ModelData, AModelWithoutElementsHasABoxOfMinus20000)
{
    Q7ModelDefault model(nullptr);
    // With no element to measure, the size is negative and not zero, which code that uses it has
    // to expect.
    const Vector size = model.boxSize();
    EXPECT_EQ(size.x, -20000.0f);
    EXPECT_EQ(size.y, -20000.0f);
    EXPECT_EQ(size.z, -20000.0f);
}

// Level 0 covers x 9 to 11 and level 1 covers -4 to 4, so the span is 15. On y and z level 0 is
// the larger one and gives 4 and 6.
TEST(ModelData, TheBoxSpansEveryNonEmptyLevel)
{
    ModelFixture fixture;
    auto record = modeltest::oneElementModel(modeltest::simpleMesh());
    record.elements[0].lods[0].placement[9] = 10.0f;  // centre x 10, half extents (1, 2, 3)
    record.elements[0].lods[1] = modeltest::simpleMesh();
    record.elements[0].lods[1].box.extents = {4.0f, 0.5f, 0.5f};
    fixture.add("crate", record);
    ASSERT_TRUE(fixture.start(false));
    Q7ModelDefault* model = fixture.load("crate", false);
    ASSERT_NE(model, nullptr);
    const Vector size = model->boxSize();
    EXPECT_EQ(size.x, 15.0f);  // -4 .. 11
    EXPECT_EQ(size.y, 4.0f);
    EXPECT_EQ(size.z, 6.0f);
}

TEST(ModelData, ASmallModelDumpsTheExpectedXml)
{
    ModelFixture fixture;
    auto record = modeltest::oneElementModel(modeltest::simpleMesh());
    record.bounds[9] = 1.0f;
    record.properties.textureSet = 3;
    record.properties.lightRules = {"dawn", "", "", ""};
    // 0x1 and 0x80 show up in the dump as loop and encode; the bits of 0xF00 add no flag element.
    record.properties.rules = {{"idle", {{"stand", 0x1 | 0x80 | 0xF00, 2.0f}}}};
    packwriter::LightRecord lamp;
    lamp.name = "lamp";
    lamp.radius = 2.0f;
    record.lights = {lamp};
    record.particles.push_back({"smoke", "fx", ""});
    record.headerActions = {action("open", "hinge")};
    record.dataActions = record.headerActions;
    fixture.add("box", record);
    ASSERT_TRUE(fixture.start(false));
    Q7ModelDefault* model = fixture.load("box");
    ASSERT_NE(model, nullptr);

    XmlNode root("root");
    model->writeXml(root);
    std::string xml;
    root.write(xml, 0);
    // The text is indented with tabs, which xmlText() turns into blanks, so reindenting it with
    // blanks would break the comparison. It starts right after the bracket because a line feed
    // there would add an empty line to the expected text.
    const std::string expected = xmlText(R"(<root>
	<model type="default">
		<BBOXsize length="2.0000" height="4.0000" width="6.0000"/>
		<source-position x="1.000000" y="0.000000" z="0.000000"/>
		<action_zone count="1">
			<open No="0" bone="hinge">
				<action2parent>
					<v-x class="Vector" x="1.000000" y="0.000000" z="0.000000"/>
					<v-y class="Vector" x="0.000000" y="1.000000" z="0.000000"/>
					<v-z class="Vector" x="0.000000" y="0.000000" z="1.000000"/>
					<c class="Vector" x="1.500000" y="0.000000" z="0.000000"/>
				</action2parent>
				<spot2action class="Vector" x="0.000000" y="0.250000" z="-1.000000"/>
				<size class="Vector" x="0.500000" y="1.000000" z="2.000000"/>
			</open>
		</action_zone>
		<property>
			<texture-set>3</texture-set>
			<light-rules>
				<morning>dawn</morning>
				<day/>
				<evening/>
				<nighttime/>
			</light-rules>
			<animation-rules rules-count="1">
				<rule id="idle" animation-count="1">
					<animation id="stand" speed="2.000000">
						<flag>loop</flag>
						<flag>encode</flag>
					</animation>
				</rule>
			</animation-rules>
		</property>
		<elements/>
		<lights>
			<light No="0" id="lamp" bone="" type="Point" material="Both" mode="none">
				<diffuse class="RGBColor" r="1.000000" g="1.000000" b="1.000000"/>
				<lightset>
					<morning/>
					<day/>
					<evening/>
					<nighttime/>
				</lightset>
				<data radius="2.000000" attenuation="0.500000">
					<position class="Vector" x="0.000000" y="0.000000" z="0.000000"/>
				</data>
			</light>
		</lights>
		<particles>
			<particle No="0" name="smoke" particle="fx" bone="">
				<local>
					<v-x class="Vector" x="1.000000" y="0.000000" z="0.000000"/>
					<v-y class="Vector" x="0.000000" y="1.000000" z="0.000000"/>
					<v-z class="Vector" x="0.000000" y="0.000000" z="1.000000"/>
					<c class="Vector" x="0.000000" y="0.000000" z="0.000000"/>
				</local>
				<size class="Vector" x="1.000000" y="1.000000" z="1.000000"/>
			</particle>
		</particles>
	</model>
</root>)");
    EXPECT_EQ(xml, expected);
}

// A one-element model with one light of that name.
packwriter::ModelRecord modelWithLight(std::string name)
{
    auto record = modeltest::oneElementModel(modeltest::simpleMesh());
    packwriter::LightRecord light;
    light.name = std::move(name);
    record.lights = {light};
    return record;
}

// A light resource is named after its model and itself, so equal light names do not collide. The
// slots are in name order and not in load order: barn comes before house although house was loaded
// first.
TEST(ModelData, TwoModelsSharingALightNameRegisterTwoLightResources)
{
    ModelFixture fixture;
    const auto record = modelWithLight("lamp");
    fixture.add("house", record);
    fixture.add("barn", record);
    ASSERT_TRUE(fixture.start(false));
    ASSERT_NE(fixture.load("house", false), nullptr);
    ASSERT_NE(fixture.load("barn", false), nullptr);
    LightDataManager& lights = *fixture.render.lights();
    ASSERT_EQ(lights.count(), 2);
    EXPECT_STREQ(lights.slots()[0]->entry.name, "barn.lamp");
    EXPECT_STREQ(lights.slots()[1]->entry.name, "house.lamp");
    ASSERT_NE(lights.slots()[1]->entry.data, nullptr);
    EXPECT_STREQ(lights.slots()[1]->entry.data->name, "lamp");
}

TEST(ModelData, ModelDataReachesTheRenderCoreOfItsOwnRepository)
{
    ModelFixture fixture;
    // Made after the first: its repository must not take the first one's model data.
    ModelFixture other;
    const auto record = modelWithLight("lamp");
    fixture.add("house", record);
    ASSERT_TRUE(fixture.start(false));
    ASSERT_NE(fixture.load("house", false), nullptr);
    EXPECT_EQ(fixture.render.lights()->count(), 1);
    // A repository that found its render core through something shared would have put the lamp
    // into the one made last.
    EXPECT_EQ(other.render.lights()->count(), 0);
}

TEST(ModelData, ALightNameThatMakesTheResourceNameTooLongIsRefused)
{
    ModelFixture fixture;
    const auto record = modelWithLight(std::string(123, 'l'));  // "house." makes 129 characters
    fixture.add("house", record);
    ASSERT_TRUE(fixture.start(false));
    LogWatch log;
    // Refusing the light does not fail the model: the load still returns data, and the light is
    // left out with a log line.
    ASSERT_NE(fixture.load("house", false), nullptr);
    EXPECT_EQ(fixture.render.lights()->count(), 0);
    ASSERT_FALSE(log.texts().empty());
    EXPECT_EQ(log.texts().back().rfind("Can't load model [house] light [0:lll", 0), 0u);
}

TEST(Mesh, ZeroRangesMakeAnEmptyMesh)
{
    packwriter::MeshRecord record;
    MemoryStream stream;
    modeltest::fill(stream, packwriter::meshHeaderRecord(record, false));
    Q7Mesh mesh;
    // read() returns the bytes it consumed, so equality with the stream's size shows that nothing
    // was left over. The second argument switches cloth on, the third picks the header part.
    ASSERT_EQ(mesh.read(stream, false, true), stream.size());
    EXPECT_TRUE(mesh.has(meshflag::Empty));
}

// Reading keeps the stored count of 7 although it does not fit 300 indices; writing ignores it and
// stores 300 / 3 = 100. A file with such a count therefore does not write back byte for byte.
TEST(Mesh, TrianglesAreWrittenAsAThirdOfTheIndices)
{
    auto record = modeltest::simpleMesh();
    record.ranges[0].indexCount = 300;
    record.ranges[0].triangleCount = 7;
    MemoryStream stream;
    modeltest::fill(stream, packwriter::meshHeaderRecord(record, false));
    Q7Mesh mesh;
    ASSERT_GT(mesh.read(stream, false, true), 0);
    EXPECT_EQ(mesh.ranges[0]->header.triangleCount, 7u);
    MemoryStream out;
    ASSERT_GT(mesh.write(out, false, true), 0);
    out.setPosition(0);
    Q7Mesh back;
    ASSERT_GT(back.read(out, false, true), 0);
    EXPECT_EQ(back.ranges[0]->header.triangleCount, 100u);
}

// The same mesh is read twice. The second header has no cloth block, so records left from the
// first read must be cleared or they would stay on a mesh whose file has none.
TEST(Mesh, WithoutTheClothSwitchNoClothIsReadAndTheHeaderReadClearsOldCloth)
{
    auto record = modeltest::simpleMesh();
    record.clothRecords = {std::array<uint8_t, 48>{9}};
    MemoryStream withCloth;
    modeltest::fill(withCloth, packwriter::meshHeaderRecord(record, true));
    Q7Mesh mesh;
    ASSERT_EQ(mesh.read(withCloth, true, true), withCloth.size());
    EXPECT_TRUE(mesh.has(meshflag::HasCloth));
    ASSERT_EQ(mesh.clothRecords.size(), 1u);

    MemoryStream without;
    modeltest::fill(without, packwriter::meshHeaderRecord(record, false));
    ASSERT_EQ(mesh.read(without, false, true), without.size());
    EXPECT_TRUE(mesh.clothRecords.empty());
}

TEST(Mesh, ASecondDataPartReusesTheStreamsAndRefusesAnotherFormat)
{
    auto record = modeltest::simpleMesh();
    MemoryStream header;
    modeltest::fill(header, packwriter::meshHeaderRecord(record, false));
    // The header goes first because the ranges that the data part is checked against are stored in
    // it.
    Q7Mesh mesh;
    ASSERT_GT(mesh.read(header, false, true), 0);
    MemoryStream data;
    modeltest::fill(data, packwriter::meshDataRecord(record));
    ASSERT_EQ(mesh.read(data, false, false), data.size());
    // The address tells a stream that was filled again from one made anew. A reused stream keeps
    // its format, which is why the data in another format at the end must fail.
    const Q7MeshStream* first = mesh.streams[0].get();
    data.setPosition(0);
    ASSERT_EQ(mesh.read(data, false, false), data.size());
    EXPECT_EQ(mesh.streams[0].get(), first);

    record.streams[0] = modeltest::streamOf(5, 3);
    MemoryStream other;
    modeltest::fill(other, packwriter::meshDataRecord(record));
    EXPECT_LT(mesh.read(other, false, false), 0);
}

// 127 characters and the terminator fill the field. One character more is refused with a negative
// result and not cut short, unlike the particle names of a model.
TEST(Mesh, BoneNamesOf127CharactersReadAndWriteIntactAndLongerOnesAreRefused)
{
    auto record = modeltest::simpleMesh();
    record.bones = {{std::string(127, 'b'), 1}};
    MemoryStream stream;
    modeltest::fill(stream, packwriter::meshHeaderRecord(record, false));
    Q7Mesh mesh;
    ASSERT_EQ(mesh.read(stream, false, true), stream.size());
    EXPECT_EQ(std::string(mesh.bones[0].name), std::string(127, 'b'));
    MemoryStream out;
    ASSERT_GT(mesh.write(out, false, true), 0);
    EXPECT_EQ(modeltest::bytesOf(out), packwriter::meshHeaderRecord(record, false));

    record.bones = {{std::string(128, 'b'), 1}};
    MemoryStream longer;
    modeltest::fill(longer, packwriter::meshHeaderRecord(record, false));
    EXPECT_LT(mesh.read(longer, false, true), 0);
}

TEST(Mesh, ClothDrawablesRegisterOnceAndLeaveTheListWhenReleased)
{
    // Declared outside the block so that the mesh outlives the drawable, which takes itself off
    // the mesh's list when it is destroyed.
    Q7Mesh mesh;
    {
        ClothRenderData cloth(&mesh);
        EXPECT_EQ(cloth.indexStream.usage, platform::gfx::usage::WRITEONLY);
        EXPECT_EQ(cloth.vertexStream.usage, platform::gfx::usage::WRITEONLY);
        ASSERT_TRUE(mesh.addClothRenderData(&cloth));
        LogWatch log;
        EXPECT_FALSE(mesh.addClothRenderData(&cloth));
        ASSERT_EQ(log.texts().size(), 1u);
        EXPECT_EQ(log.texts()[0].rfind("Can't push cloth [", 0), 0u);
        EXPECT_EQ(mesh.clothRenderData.size(), 1u);
    }
    // The drawable is gone by now; an entry still in the list would point at a dead object.
    EXPECT_TRUE(mesh.clothRenderData.empty());
}

// Slots below the rule count hold their own index and the one after them holds -1: three rules
// give 2 in slot 2 and -1 in slot 3. With 20 rules the slots end at 15, so rules from index 16 on
// get none.
TEST(ModelInstanceProperties, RuleSlotsFollowTheRulesUpTo16)
{
    ModelInstanceProperties properties;
    properties.rules.resize(3);
    properties.resetRuleSlots();
    EXPECT_EQ(properties.ruleSlots[2], 2);
    EXPECT_EQ(properties.ruleSlots[3], -1);
    properties.rules.resize(20);
    properties.resetRuleSlots();
    EXPECT_EQ(properties.ruleSlots[15], 15);
    properties.clear();
}

} // namespace
