// The seeds of the engine core, script and input formats: blocks, containers,
// packages, rules, variables, setup.ini, handler tables, script and timer
// blocks, input, ini files, clocks and saved values.

#include "fuzz/SeedWriter.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/IniFile.h"
#include "core/IntArray.h"
#include "core/Matrix43.h"
#include "core/Time.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/GlobalsTree.h"
#include "input/InputCore.h"
#include "script/Blender.h"
#include "script/Intersection.h"
#include "script/ScriptCore.h"
#include "script/ScriptEvent.h"
#include "script/Timer.h"
#include "story/GameSetup.h"
#include "tests/input/ViewDoubles.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/VariableWriter.h"

namespace fuzzseeds {

namespace {

// Shared by the block and container seeds. Adding a mode here gives both more files and shifts the
// numbers of the later ones.
constexpr BlockMode AllModes[] = {BlockMode::Raw, BlockMode::Stored, BlockMode::Zlib};

} // namespace

// Each seed is one leading byte from 0 to 3 followed by a packed block. Four bytes, three texts
// and three modes make 36 files.
void blockSeeds(SeedFolder& seeds)
{
    // An empty text, a short one, and one of 3004 characters whose long run of one letter
    // compresses well and whose ending differs from the run.
    const std::string texts[] = {"", "block", std::string(3000, 'z') + "tail"};
    for (uint8_t how = 0; how < 4; ++how) {
        for (const std::string& text : texts) {
            for (BlockMode mode : AllModes) {
                // The braces matter: they make a single byte with the value of how, where
                // parentheses would ask for that many zero bytes.
                Bytes seed{how};
                const Bytes block = packwriter::makeBlock(text, mode);
                seed.insert(seed.end(), block.begin(), block.end());
                seeds.add(seed);
            }
        }
    }
}

void containerSeeds(SeedFolder& seeds)
{
    // Three payload sizes: 6 bytes, 300 equal bytes and none, so an empty entry sits among filled
    // ones.
    std::vector<packwriter::ContainerEntry> entries = {
        {"vs_main", packwriter::toBytes("vertex")}, {"ps_main", Bytes(300, 7)}, {"empty", {}}};
    // Sorted once before the loop, so the files for all modes hold the entries in the same order
    // and differ only in how they are packed.
    packwriter::sortEntries(entries);
    for (BlockMode mode : AllModes)
        seeds.add(packwriter::containerFile(entries, mode));
    // A container without entries.
    seeds.add(packwriter::containerFile({}, BlockMode::Stored));
}

void packageSeeds(SeedFolder& seeds)
{
    // Three resources in one group: one with the default block mode, one stored, and one raw with
    // no data at all.
    packwriter::Package plain;
    plain.add(".x", "", "one", "one data");
    plain.add(".x", "", "two", std::string(400, 't'), BlockMode::Stored);
    plain.add(".x", "", "empty", "", BlockMode::Raw);
    seeds.add(packwriter::buildPackage(plain));

    packwriter::Package masked;
    masked.add(".lua", "scripts", "main", "function f() end");
    // Nests a whole variable tree in the package, the same one that variableSeeds writes on its
    // own.
    masked.add(".txt4", "var", "globals", packwriter::variableTree(fuzzsupport::globalsTree()));
    // add returns the new entry, which lets the time be set on the spot.
    masked.add(".x", "", "tile", Bytes(64, 3)).time = packwriter::windowsFileTime(1'700'000'000'000'000'000);
    masked.group(".x").extra = "extra";
    masked.strings = {"first", "second"};
    // The header and the data have separate modes; both are set away from what the plain package
    // uses by leaving them alone.
    masked.headerMode = BlockMode::Stored;
    masked.dataMode = BlockMode::Stored;
    seeds.add(packwriter::buildPackage(masked));
    seeds.add(packwriter::buildPackage(packwriter::Package{}));
}

void rulesSeeds(SeedFolder& seeds)
{
    packwriter::Rule target{".tga", ".dds", "ui_", 1, "textures", 2, true, false, false};
    // Its last three flags are the opposite of those in target, so each flag occurs both set and
    // clear in the first text.
    packwriter::Rule debug{".lua", "", "", 0, "scripts", 0, false, true, true};
    packwriter::RulesText text;
    // The calls append in order, so this chain and the next build one text with two groups; the
    // second ends with a line given as literal text instead of being built from a Rule.
    text.comment("resources").group("pak/s#.pak").rule(".lua", "scripts").rule(debug).blank();
    text.group("pak/$/t#.pak").rule(target).line("  .wav >> [sound]");
    seeds.add(text.text());
    // The smallest useful text: one group with one rule.
    seeds.add(packwriter::RulesText().group("pak/p#.pak").rule(".x", "x").text());
}

void variableSeeds(SeedFolder& trees, SeedFolder& saved)
{
    trees.add(packwriter::variableTree(fuzzsupport::globalsTree()));
    // One tree with a leaf of each of six kinds, including Empty and Invalid, which have no value
    // to store.
    packwriter::VariableNode kinds("kinds");
    kinds.flag("yes", true).text("text", "words").wide("wide", u"wide words").number("pi", 3.25f);
    kinds.leaf("empty", packwriter::VariableNode::Empty).leaf("invalid", packwriter::VariableNode::Invalid);
    trees.add(packwriter::variableTree(kinds));
    // The same nodes again, this time wrapped as a named resource.
    trees.add(packwriter::variableResource("system.more", kinds));

    using packwriter::VariableNode;
    // Saved values have nameless nodes, because the path is given beside each node in the list
    // written below. Each node must fill the field that belongs to its kind, such as numberValue
    // for Number.
    VariableNode stage("", VariableNode::Number);
    stage.numberValue = 4.0f;
    VariableNode title("", VariableNode::String);
    title.textValue = "Saved title";
    VariableNode note("", VariableNode::WideString);
    note.wideValue = u"saved";
    VariableNode debug("", VariableNode::Boolean);
    debug.boolValue = true;
    saved.add(packwriter::savedVariables({{"quest.stage", stage}, {"system.SF_ui_title", title}}));
    // Reuses stage under a second path, so one number is saved in two places across the seeds.
    saved.add(packwriter::savedVariables({{"quest.note", note}, {"system.debug", debug}, {"gone.away", stage}}));
    saved.add(packwriter::savedVariables({}));
}

// setup.ini as the options write it: the defaults, then a changed record with
// a rebound key; and a file whose values the options refuse.
void setupIniSeeds(SeedFolder& seeds)
{
    // The ini writer needs a real path, so the file goes into a temporary folder that has to stay
    // in scope for both calls of add.
    testsupport::TempDir dir;
    const std::string path = dir.file("setup.ini");
    viewtest::TestServices services;
    InputCore input(services);
    IniFile config;
    GameSetup setup;
    // Connects the setup to the config it fills and to the input devices whose button records hold
    // the key bindings. The other two systems are left null.
    setup.connect(GameSetupSystems{&config, &input.virtualDevices, nullptr, nullptr});
    // Moves the committed record through the real writer: setup to config, config to file, then
    // the file's bytes into a seed. The file is opened in binary so line ends are kept as written.
    const auto add = [&] {
        setup.write(setup.committed);
        // A result of zero or less counts as a failed write. The old value is kept in the
        // expression so that a later success can't clear an earlier failure.
        SeedFolder::failed = SeedFolder::failed || config.write(path.c_str(), 0) <= 0;
        std::ifstream file(path, std::ios::binary);
        seeds.add(Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    };
    // Has to come before the first add, which writes the committed record as it stands.
    setup.setDefaults(setup.committed, SETUP_DEFAULT_ALL);
    add();
    setup.committed.video.windowMode = true;
    setup.committed.video.gamma = -0.25f;
    setup.committed.sound.channels[3].option = 0.35f;
    setup.committed.mouseSense = 12.5f;
    setup.committed.invertCamera = true;
    input.virtualDevices.button.records()[3].action0 = 57;
    add();
    // Added directly, since the options would not write such values themselves. Among them are a
    // number ending in the letter O, a decimal comma, a number with a trailing x, a negative
    // volume and an unknown key name.
    seeds.add("[mouse]\r\nsense = 150\r\n[camera]\r\nsense = 2O\r\n[video]\r\ngamma = 0,5\r\naa = 16x\r\n"
              "[sound]\r\nmusic = -0.5\r\n[keys]\r\nforward_0 = KEY_NOPE\r\n");
}

void handlerSeeds(SeedFolder& tables, SeedFolder& scripts, SeedFolder& timers)
{
    // The highest slot that gets a name: 1 fills slots 0 and 1, and 23 fills slots 0 to 23 as far
    // as the table reaches. Zero means no names at all, which is why the loop also tests set > 0;
    // without that, slot 0 would be named.
    for (const int set : {0, 1, 23}) {
        packwriter::ByteWriter table;
        // Writes a string for every event, empty or not, so the tables all have the same number of
        // entries.
        for (int i = 0; i < ScriptEventCount; ++i)
            table.string16(i <= set && set > 0 ? "handler" + std::to_string(i) : std::string());
        tables.add(table.take());
    }

    ScriptCore core;
    scripts.add(fuzzsupport::written([&](DataStream& s) { return core.write(s); }));
    // The second script seed differs from the first by two trigger names and one world handler.
    core.triggers().onEnter = "enterZone";
    core.triggers().onLeave = "leaveZone";
    core.worldHandlers().set(static_cast<int>(S_EVENT::onAction), "worldAction", "world");
    scripts.add(fuzzsupport::written([&](DataStream& s) { return core.write(s); }));

    // Built on the engine of core, so core must outlive it; declaring it later ensures that, as
    // locals are destroyed in reverse order.
    TimerCore set(core.engine());
    timers.add(fuzzsupport::written([&](DataStream& s) { return set.save(s); }));
    // The returned pointer is used to change the timer after creation, before the set is saved for
    // the second time.
    TimerItem* tick = set.create("tick", 1.5f, "user data");
    tick->loop = true;
    tick->handlers().set(static_cast<int>(S_EVENT::onAction), "onTick", tick->name());
    set.createSystem("clock", 0.25f);
    timers.add(fuzzsupport::written([&](DataStream& s) { return set.save(s); }));
    // Comes after the last save, which still needs the timers; tick must not be used from here on.
    set.deleteAll();
}

void inputSeeds(SeedFolder& seeds)
{
    viewtest::TestServices services;
    // Keeps working with services, so that has to be declared first and live longer.
    InputCore input(services);
    seeds.add(fuzzsupport::written([&](DataStream& s) { return input.write(s); }));
    // Changes the views, the cursor and the button state, so the second record differs from the
    // fresh one in several parts.
    input.fpsView.offset = {1.0f, 2.0f, 3.0f};
    input.fixedView.distance = 4.0f;
    input.virtualDevices.cursor.active = true;
    input.virtualDevices.cursor.x = 300.0f;
    input.virtualDevices.button.catchedButton = 79;
    input.virtualDevices.button.handlers()[InputVirtualButton::onCatch] = "caught";
    seeds.add(fuzzsupport::written([&](DataStream& s) { return input.write(s); }));
    // Released only after the second record is written, so the changed state is what gets saved.
    input.release();
}

void iniSeeds(SeedFolder& seeds)
{
    // Windows line ends, comments, a blank line, a quoted value with a space in it, and the equals
    // sign both with and without spaces around it.
    seeds.add("; video settings\r\n[video]\r\nwidth = 1024\r\nheight=768\r\nwindowMode = true\r\n\r\n"
              "[sound]\r\n; volume from 0 to 1\r\nvolume = 0.8\r\ndevice = \"OpenAL Soft\"\r\n");
    // The same syntax with bare line feeds and no blank line between the sections.
    seeds.add("[debug]\nresource_log=1\nlog_flags = 3\n[script]\ntemp_vars_count = 20\n");
}

void clockSeeds(SeedFolder& seeds)
{
    ClockSet clocks;
    seeds.add(fuzzsupport::written([&](DataStream& s) { return clocks.write(s); }));
    // Stepped between the two writes, so the second seed holds clocks that have run and the first
    // holds them untouched.
    clocks.step();
    clocks.step();
    seeds.add(fuzzsupport::written([&](DataStream& s) { return clocks.write(s); }));
}

// The saved value target's seeds begin with the byte that chooses the value.
void savedValueSeeds(SeedFolder& seeds)
{
    // Puts the choosing byte before the value: 0 for an intersection, 1 for a blender, 2 for an
    // integer array. The numbers must match what the target expects, or the rest is read as the
    // wrong kind.
    const auto add = [&](uint8_t which, const Bytes& value) {
        Bytes seed{which};
        seed.insert(seed.end(), value.begin(), value.end());
        seeds.add(seed);
    };
    const Matrix43 place = Matrix43::identity();
    // If no shape is created for a type, the setup steps are skipped and a null pointer is handed
    // to writeIntersection.
    for (const uint32_t type : {0u, 1u, 2u, 4u}) {
        std::unique_ptr<Intersection> shape = createIntersection(type);
        if (shape)
            shape->setTransformExtents(place, {1.0f, 2.0f, 3.0f});
        // The cast gives null for other shapes and for a null pointer, so only a frustum gets a
        // perspective.
        if (auto* frustum = dynamic_cast<IntersectionFrustum*>(shape.get()))
            frustum->setPerspective(90.0f, 60.0f, 0.1f, 100.0f);
        add(0, fuzzsupport::written([&](DataStream& s) { return writeIntersection(s, shape.get()); }));
    }
    BlenderHeader blender;
    add(1, fuzzsupport::written([&](DataStream& s) { return blender.write(s); }));
    blender.high = 1.0f;
    // The range and both ends are set before run, so the second blender seed is a started one,
    // unlike the default header above.
    blender.setStart(0.5, 2.0);
    blender.setFinish(4.0, 1.0);
    blender.run();
    add(1, fuzzsupport::written([&](DataStream& s) { return blender.write(s); }));
    IntArray array;
    add(2, fuzzsupport::written([&](DataStream& s) { return array.write(s); }));
    // A small, a negative and a large value; 300000 doesn't fit in 16 bits. The array was written
    // empty just before.
    array.items = {1, -2, 300000};
    add(2, fuzzsupport::written([&](DataStream& s) { return array.write(s); }));
}

} // namespace fuzzseeds
