// Permutation families: validity, enumeration, names and the shaders a
// selection makes current.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/render/ShaderFixture.h"
#include "tests/support/LogWatch.h"

using namespace shadertest;

namespace {

using DynamicSetup = MultyShaderDynamic20::Setup;

// Every name an enumeration visits, vertex or pixel.
std::set<std::string> enumerated(MultyShader& family, bool vertex)
{
    // A set keeps one copy of a name, so a combination visited twice goes unseen here;
    // enumerationLength() is what catches that.
    std::set<std::string> names;
    // Passing true starts the walk and false moves it one step; both return false once nothing is
    // left. The name is read from the switches the step has just set, so it must be taken before
    // the next step.
    for (bool more = vertex ? family.nextVertex(true) : family.nextPixel(true); more;
         more = vertex ? family.nextVertex(false) : family.nextPixel(false))
        names.insert(vertex ? family.vertexName() : family.pixelName());
    return names;
}

// Counts steps, not names: two steps that compose the same name count as two, where enumerated()
// would merge them.
std::size_t enumerationLength(MultyShader& family, bool vertex)
{
    std::size_t n = 0;
    for (bool more = vertex ? family.nextVertex(true) : family.nextPixel(true); more;
         more = vertex ? family.nextVertex(false) : family.nextPixel(false))
        ++n;
    return n;
}

// Turns a package list into the form enumerated() returns, so that a comparison ignores order and
// repeats.
std::set<std::string> asSet(const std::vector<std::string>& names)
{
    return {names.begin(), names.end()};
}

// One digit of the counter in everySetting(): `value` points at the live switch of a family, and
// `count` is the exclusive upper bound, so a count of 3 tries 0, 1 and 2.
struct Switch {
    int32_t* value;
    int32_t count;
};

// Calls `each` with the switches at every combination of their values.
template <typename Each>
void everySetting(std::initializer_list<Switch> switches, Each each)
{
    for (const Switch& s : switches)
        *s.value = 0;
    // Counts like an odometer whose first switch turns fastest. With counts 2 and 3 the calls see
    // (0,0), (1,0), (0,1), (1,1), (0,2) and (1,2), six in all.
    for (;;) {
        each();
        // Stays true only if no switch could step up, which means that each one has wrapped back
        // to 0.
        bool carry = true;
        for (const Switch& s : switches) {
            if (++*s.value < s.count) {
                carry = false;
                break;
            }
            *s.value = 0;
        }
        // The switches are all zero again here, so a walk leaves no setting behind for the code
        // after it.
        if (carry)
            return;
    }
}

// An empty string stands for no shader, so a missing one fails as a readable name mismatch instead
// of a null dereference.
std::string currentName(const Shader* shader)
{
    return shader ? shader->name() : "";
}

// Each combination the enumerations visit selects the shader named after it;
// water-normal LMODE 0 and 1 share a vertex entry, filled by the LMODE 1 shader.
void expectEnumeratedCombinationsSelectTheirNames(ShaderCore& core)
{
    // The list type is spelled out because the braces hold pointers to different family classes,
    // from which no common type would be deduced.
    for (MultyShader* family : std::initializer_list<MultyShader*>{&core.dynamic(), &core.water(),
                                                                   &core.waterNormal(), &core.vertexDebug()}) {
        // Guards against a family whose two walks end at once, which would otherwise pass without
        // a single comparison. The vertex and pixel walks share the count.
        std::size_t checked = 0;
        for (bool more = family->nextVertex(true); more; more = family->nextVertex(false)) {
            family->select();
            // A failed ASSERT leaves only this helper; the calling test carries on after it.
            ASSERT_NE(core.currentVertexShader(), nullptr) << family->vertexName();
            auto& normal = core.waterNormal().setup;
            std::string expected = family->vertexName();
            // The switch goes to 1 only after select(), so the selection under test still ran with
            // LMODE 0. The family then composes the name of the shader that fills the shared
            // entry, and the 0 is put back so that the walk goes on from the combination it had
            // reached.
            if (family == &core.waterNormal() && normal.light != 0 && normal.lightMode == 0) {
                normal.lightMode = 1;
                expected = family->vertexName();
                normal.lightMode = 0;
            }
            EXPECT_EQ(currentName(core.currentVertexShader()), expected);
            ++checked;
        }
        for (bool more = family->nextPixel(true); more; more = family->nextPixel(false)) {
            family->select();
            EXPECT_EQ(currentName(core.currentPixelShader()), family->pixelName());
            ++checked;
        }
        EXPECT_GT(checked, 0u);
    }
}

} // namespace

// Checks valid() on plain Setup values, without a core or a device. Each case sets just the
// switches it needs on a default Setup, so a failure points to one rule, and several rejected
// cases sit beside an accepted one that differs by a switch or a value.
TEST(MultyShaderDynamic20, ValidityRules)
{
    struct Case {
        const char* what;
        DynamicSetup setup;
        bool valid;
    };
    // Returns a fresh Setup for each case, so no edit leaks into the next one.
    const auto with = [](auto edit) {
        DynamicSetup s;
        edit(s);
        return s;
    };
    const Case cases[] = {
        {"all zero", {}, true},
        {"parallax 1", with([](auto& s) { s.parallax = 1; }), true},
        {"parallax 2", with([](auto& s) { s.parallax = 2; }), false},
        {"parallax 3", with([](auto& s) { s.parallax = 3; }), false},
        {"ambient 4", with([](auto& s) { s.ambient = 4; }), false},
        {"ambient 5", with([](auto& s) {
             s.ambient = 5;
             s.light = 1;
         }),
         false},
        {"depth with ambient 1", with([](auto& s) {
             // Depth accepts ambient 1; the two cases below show that a light or ambient 2 in its
             // place is refused.
             s.depth = 1;
             s.ambient = 1;
         }),
         true},
        {"depth with a light", with([](auto& s) {
             s.depth = 1;
             s.light = 1;
         }),
         false},
        {"depth with ambient 2", with([](auto& s) {
             s.depth = 1;
             s.ambient = 2;
         }),
         false},
        {"ambient 2 on terrain", with([](auto& s) {
             s.ambient = 2;
             s.terrain = 1;
         }),
         false},
        {"parallax with envmap", with([](auto& s) {
             s.parallax = 1;
             s.envMap = 1;
         }),
         false},
        {"parallax, lit ambient terrain", with([](auto& s) {
             s.parallax = 1;
             s.terrain = 1;
             s.ambient = 1;
             s.light = 1;
         }),
         false},
        {"envmap with a mask", with([](auto& s) {
             // The light is on so that the rule against a mask without a light cannot be what
             // rejects this case. The LMODE cases with envmap and with terrain set it for the same
             // reason.
             s.envMap = 1;
             s.light = 1;
             s.lightMask = 1;
         }),
         false},
        {"envmap, lmode 2", with([](auto& s) {
             s.envMap = 1;
             s.light = 1;
             s.lightMode = 2;
         }),
         false},
        {"envmap, lit terrain", with([](auto& s) {
             s.envMap = 1;
             s.light = 1;
             s.terrain = 1;
         }),
         false},
        {"envmap, specular terrain 2", with([](auto& s) {
             // Ambient 3 is what lets an unlit specular pass further down, so the missing light is
             // not the reason for this refusal.
             s.envMap = 1;
             s.specular = 1;
             s.terrain = 2;
             s.ambient = 3;
         }),
         false},
        {"mask without a light", with([](auto& s) { s.lightMask = 1; }), false},
        {"lmode without a light", with([](auto& s) { s.lightMode = 1; }), false},
        {"normal map unlit needs ambient 3", with([](auto& s) { s.normalMap = 1; }), false},
        {"normal map unlit, ambient 3", with([](auto& s) {
             // The same normal map was refused one case earlier with ambient 0; ambient 3 takes
             // the place of the light.
             s.normalMap = 1;
             s.ambient = 3;
         }),
         true},
        {"terrain with lmode 2", with([](auto& s) {
             s.terrain = 1;
             s.light = 1;
             s.lightMode = 2;
         }),
         false},
        {"specular unlit", with([](auto& s) { s.specular = 1; }), false},
        {"specular unlit, ambient 3", with([](auto& s) {
             s.specular = 2;
             s.ambient = 3;
         }),
         true},
        {"lit, masked, specular", with([](auto& s) {
             // Light, mask, specular and LMODE are combined here, to show that the rules for each
             // do not exclude the others.
             s.light = 2;
             s.lightMask = 1;
             s.specular = 2;
             s.lightMode = 2;
         }),
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.setup.valid(), c.valid) << c.what;
}

// Compares the walks of the four families with the name lists, first by length and then by name.
// Nothing is started or loaded: the walks and the names need only the switches.
TEST(MultyShader, EnumerationsVisitExactlyThePackagesPermutations)
{
    videotest::VideoFixture video;
    RenderStateCache cache;
    ShaderCore core(cache, video.video.device());
    const testsupport::PermutationNames& names = testsupport::permutationNames();

    // The lengths are checked besides the sets because a combination visited twice would raise the
    // count but vanish in a set.
    EXPECT_EQ(enumerationLength(core.dynamic(), true), 13560u);
    EXPECT_EQ(enumerationLength(core.dynamic(), false), 1316u);
    EXPECT_EQ(enumerationLength(core.water(), true), 270u);
    EXPECT_EQ(enumerationLength(core.water(), false), 43u);
    EXPECT_EQ(enumerationLength(core.waterNormal(), true), 495u);
    EXPECT_EQ(enumerationLength(core.waterNormal(), false), 45u);
    EXPECT_EQ(enumerationLength(core.vertexDebug(), true), 40u);
    EXPECT_EQ(enumerationLength(core.vertexDebug(), false), 1u);

    // Equality of sets works both ways: a listed name the walk misses fails, and so does a visited
    // name the list lacks.
    EXPECT_EQ(enumerated(core.dynamic(), true), asSet(names.dynamicVertex));
    EXPECT_EQ(enumerated(core.dynamic(), false), asSet(names.dynamicPixel));
    EXPECT_EQ(enumerated(core.water(), true), asSet(names.waterVertex));
    EXPECT_EQ(enumerated(core.water(), false), asSet(names.waterPixel));
    EXPECT_EQ(enumerated(core.waterNormal(), true), asSet(names.waterNormalVertex));
    EXPECT_EQ(enumerated(core.waterNormal(), false), asSet(names.waterNormalPixel));
    EXPECT_EQ(enumerated(core.vertexDebug(), true), asSet(names.vertexDebugVertex));
    EXPECT_EQ(enumerated(core.vertexDebug(), false), asSet(names.vertexDebugPixel));

    // Enumeration leaves the switches at the all-zero combination.
    EXPECT_EQ(core.dynamic().setup.parallax, 0);
    EXPECT_EQ(core.dynamic().vertexName(), "vs-dyn20-");
}

// Selections on a core started once on the complete package.
class Selection : public ::testing::Test {
protected:
    // One started core serves all the tests of the suite, so what a test selects or loads stays
    // there for the next one.
    static void SetUpTestSuite()
    {
        fixture = std::make_unique<ShaderFixture>();
        // The package has to be written before start(), as the core must come up initialized from
        // it.
        fixture->writePackage(fullPackage());
        ASSERT_TRUE(fixture->start());
        ASSERT_TRUE(fixture->shaders().initialized());
    }
    // Frees the core at the end of the suite rather than at program exit, where its order against
    // other static objects would be open.
    static void TearDownTestSuite() { fixture.reset(); }

    void SetUp() override
    {
        // The core is shared, so without this a test would begin with the shaders and switches the
        // previous one left. Tests that look for the first pixel shader depend on none being
        // current.
        core().resetBindings();
        core().dynamic().setup = {};
        core().water().setup = {};
        core().waterNormal().setup = {};
    }

    static ShaderCore& core() { return fixture->shaders(); }
    static std::string vertexName() { return core().currentVertexShader() ? core().currentVertexShader()->name() : ""; }
    static std::string pixelName() { return core().currentPixelShader() ? core().currentPixelShader()->name() : ""; }

    static std::unique_ptr<ShaderFixture> fixture;
};

std::unique_ptr<ShaderFixture> Selection::fixture;

TEST_F(Selection, InvalidOrOutOfRangeCombinationsSelectNoShader)
{
    // Makes a vertex and a pixel shader current before the bad selection. Null afterwards then
    // proves that select() clears both, not that nothing had ever been selected.
    const auto check = [&](const char* what, auto edit) {
        core().dynamic().setup = {};
        // The light stays on through the edit unless the edit changes it; that is why "depth with
        // a light" sets only the depth.
        core().dynamic().setup.light = 1;
        core().selectShader(2);
        core().selectVertexShader(2);
        edit(core().dynamic().setup);
        core().dynamic().select();
        EXPECT_EQ(core().currentPixelShader(), nullptr) << what;
        EXPECT_EQ(core().currentVertexShader(), nullptr) << what;
    };
    check("parallax 2", [](DynamicSetup& s) { s.parallax = 2; });
    check("parallax 3", [](DynamicSetup& s) { s.parallax = 3; });
    check("ambient 4", [](DynamicSetup& s) { s.ambient = 4; });
    check("ambient 5", [](DynamicSetup& s) { s.ambient = 5; });
    check("depth with a light", [](DynamicSetup& s) { s.depth = 1; });
    check("bones 5", [](DynamicSetup& s) {
        // Both values lie beyond those the full walk of the dynamic switches tries, which stops at
        // bones 1 and LMODE 2. Light -1 and terrain 3 below are out of range too.
        s.bones = 5;
        s.lightMode = 3;
    });
    check("negative light", [](DynamicSetup& s) { s.light = -1; });
    check("terrain 3", [](DynamicSetup& s) { s.terrain = 3; });

    // A valid combination selects shaders again right after the refused ones, so a refusal leaves
    // no lasting state.
    core().dynamic().setup = {};
    core().dynamic().setup.light = 1;
    core().dynamic().select();
    EXPECT_EQ(vertexName(), "vs-dyn20-+P");
    EXPECT_EQ(pixelName(), "ps-dyn20+P");
}

TEST_F(Selection, SpecularTwoUsesTheVertexShaderOfSpecularOne)
{
    DynamicSetup& s = core().dynamic().setup;
    // Light 2 gives the "D" and specular 2 the "Sm" of the pixel name, while the vertex name stops
    // at "S".
    s.light = 2;
    s.specular = 2;
    core().dynamic().select();
    EXPECT_EQ(vertexName(), "vs-dyn20-+DS");
    EXPECT_EQ(pixelName(), "ps-dyn20+DSm");

    // Water vertex entries hold SPECULAR 0 and 1 only: 2 takes the "S" shader too.
    auto& w = core().water().setup;
    w.light = 1;
    w.specular = 2;
    w.water = 2;
    core().water().select();
    EXPECT_EQ(vertexName(), "vs-water20-ocean-+PS");
    EXPECT_EQ(pixelName(), "ps-water20-ocean+PSm");
    // One step past the last specular value: the pixel shader selected just before must not stay
    // current.
    w.specular = 3;
    core().water().select();
    EXPECT_EQ(core().currentPixelShader(), nullptr);
}

TEST_F(Selection, WaterEdgeCombinations)
{
    core().water().select(); // all zero: the river pixel shader is loaded, its vertex shader is not
    EXPECT_EQ(pixelName(), "ps-water20-river");
    // The two halves are looked up separately: a valid combination may have one shader and lack
    // the other, unlike a refused one, which clears both.
    EXPECT_EQ(core().currentVertexShader(), nullptr);

    auto& n = core().waterNormal().setup;
    n.light = 1;
    n.lightMode = 0;
    core().waterNormal().select();
    // Keeps the pointer, so the check below proves that both modes give the same shader object and
    // not two shaders of one name.
    Shader* lmode0 = core().currentVertexShader();
    n.lightMode = 1;
    core().waterNormal().select();
    EXPECT_EQ(core().currentVertexShader(), lmode0);
    EXPECT_EQ(vertexName(), "vs-waternorm20-river-+P+A");
    EXPECT_EQ(pixelName(), "ps-waternorm20-river+P+A");
}

TEST_F(Selection, FirstPixelShaderResetsTheTextureCoordinateIndices)
{
    RenderStateCache& cache = core().stateCache();
    // 7 differs from stage 3's own number, so stage 3 alone can tell a reset (3) from an untouched
    // state (7).
    const auto scramble = [&] {
        for (int stage = 0; stage < RenderStateCache::StageCount; ++stage)
            cache.setStageState(stage, RenderStateCache::TexCoordIndex, 7);
    };
    const auto index = [&](int stage) {
        return cache.stages.requested[static_cast<std::size_t>(stage)][RenderStateCache::TexCoordIndex];
    };

    // SetUp() left no pixel shader current, so the selection that follows goes from none to one,
    // which is what triggers the reset.
    scramble();
    core().dynamic().setup.light = 1;
    core().dynamic().select();
    for (int stage = 0; stage < RenderStateCache::StageCount; ++stage)
        EXPECT_EQ(index(stage), static_cast<uint32_t>(stage));

    // A pixel shader was current: no reset.
    scramble();
    // Light 2 needs a different pixel shader, which shows that a mere change from one shader to
    // another does not reset the indices.
    core().dynamic().setup.light = 2;
    core().dynamic().select();
    EXPECT_EQ(index(3), 7u);
    core().selectShader(16);
    EXPECT_EQ(index(3), 7u);

    // Shader 16 was already selected without a reset. Dropping the bindings makes the same call a
    // first selection again, and the 7 still in stage 3 becomes 3.
    core().resetBindings();
    core().selectShader(16);
    EXPECT_EQ(index(3), 3u);
}

TEST_F(Selection, SelectingTheCurrentCombinationAgainKeepsItsConstantsBound)
{
    core().dynamic().setup.light = 1;
    core().dynamic().select();
    // Preparing a draw is what gives the current pixel shader its Bound flag; the selection alone
    // is not relied on for it.
    fixture->render.prepareDraw(core().passState(), false);
    ASSERT_TRUE(core().currentPixelShader()->flags() & Shader::Bound);
    core().dynamic().select();
    EXPECT_TRUE(core().currentPixelShader()->flags() & Shader::Bound);
    core().selectShader(core().currentPixelShader()->index());
    core().dynamic().setup.light = 2;
    core().dynamic().select();
    // The current shader is now another one, so this reads the flag of the newly selected shader,
    // which no draw has been prepared for since.
    EXPECT_FALSE(core().currentPixelShader()->flags() & Shader::Bound);
}

TEST_F(Selection, EveryLoadedCombinationSelectsTheShaderOfItsName)
{
    expectEnumeratedCombinationsSelectTheirNames(core());
}

// Selections of every switch value, those no enumeration visits included, load
// exactly the entries (and the shaders in them) a walk of the enumerations loads.
TEST(MultyShader, AnySelectionLoadsOnlyTheEntriesTheEnumerationsFill)
{
    // Takes a fixture of its own instead of the suite's shared core, where entries loaded by
    // earlier tests would blur what these selections load.
    ShaderFixture f;
    f.writePackage(fullPackage());
    // Starts before the core does, so errors logged during the start count as well.
    testsupport::LogWatch log;
    ASSERT_TRUE(f.start());
    ShaderCore& core = f.shaders();

    auto& d = core.dynamic().setup;
    // 2*4*2*3*2*5*6*3*2*3*3*2 = 311040 settings, against the 13560 vertex and 1316 pixel
    // combinations the enumerations visit; the great majority are therefore ones no enumeration
    // reaches.
    everySetting({{&d.depth, 2}, {&d.parallax, 4}, {&d.bones, 2}, {&d.terrain, 3}, {&d.normalMap, 2},
                  {&d.envMap, 5}, {&d.ambient, 6}, {&d.light, 3}, {&d.lightMask, 2}, {&d.lightMode, 3},
                  {&d.specular, 3}, {&d.wave, 2}},
                 [&] { core.dynamic().select(); });
    for (MultyShaderWaterBase* family : {static_cast<MultyShaderWaterBase*>(&core.water()),
                                         static_cast<MultyShaderWaterBase*>(&core.waterNormal())}) {
        // Both water families keep their switches in the shared base class, so one list of ranges
        // serves them: 6*5*3*3*3*3*3 = 7290 settings each.
        auto& w = family->setup;
        everySetting({{&w.ambient, 6}, {&w.bones, 5}, {&w.light, 3}, {&w.lightMode, 3}, {&w.specular, 3},
                      {&w.water, 3}, {&w.wave, 3}},
                     [&] { family->select(); });
    }
    auto& v = core.vertexDebug().setup;
    // 5*8 = 40 settings, as many as the vertex enumeration of this family has steps.
    everySetting({{&v.bones, 5}, {&v.vertexDebug, 8}}, [&] { core.vertexDebug().select(); });

    // The walk comes after the free selections, so entries those loaded first must still give each
    // combination the shader of its name.
    selectEveryPermutation(core);
    expectEveryPermutationLoaded(core);
    expectEnumeratedCombinationsSelectTheirNames(core);
    // No selection asked the package for an entry it does not hold.
    for (const LogRecord& record : log.records())
        EXPECT_NE(record.category, LogCategory::Errors) << record.text;
}
