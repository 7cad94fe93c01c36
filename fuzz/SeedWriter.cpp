// Writes the seed corpus of every fuzz target, one folder per target below the
// folder given, from the project's writers: the package, block, rules, container,
// variable and grid writers, the image and grid fixtures of the tests, and the
// engine's own writers for the save blocks, which have no other.
//
//     fuzz_seeds <folder>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "character/Grid.h"
#include "character/TeleportPointList.h"
#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/ImageBuffer.h"
#include "core/IntArray.h"
#include "core/Matrix43.h"
#include "core/Time.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/GlobalsTree.h"
#include "fuzz/NavigationFuzz.h"
#include "fuzz/PhysicsModels.h"
#include "fuzz/PhysicsRecords.h"
#include "fuzz/SaveGameWorld.h"
#include "fuzz/SnapshotWorld.h"
#include "core/IniFile.h"
#include "input/InputCore.h"
#include "physics/PhysicsTrigger.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Cloth.h"
#include "platform/physics/Cooking.h"
#include "platform/physics/Joint.h"
#include "platform/physics/Scene.h"
#include "platform/physics/Sdk.h"
#include "platform/physics/Snapshot.h"
#include "script/Blender.h"
#include "script/Intersection.h"
#include "script/ScriptCore.h"
#include "script/ScriptEvent.h"
#include "script/Timer.h"
#include "scene/Scene.h"
#include "scene/Q7Pose.h"
#include "scene/camera/CameraCore.h"
#include "story/QuestLogic.h"
#include "story/GameSetup.h"
#include "story/SaveFile.h"
#include "tools/packwriter/SessionWriter.h"
#include "story/ScreenActionsState.h"
#include "tests/input/ViewDoubles.h"
#include "tests/support/GridFixtures.h"
#include "tests/support/SoundRecordWriter.h"
#include "tests/support/ImageFixtures.h"
#include "tools/moviewriter/MovieWriter.h"
#include "tests/support/OggWriter.h"
#include "tests/support/ShaderCodeWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/MaskWriter.h"
#include "tests/support/TgaWriter.h"
#include "tools/shaderasm/ShaderAssembler.h"
#include "tools/packwriter/ActionsWriter.h"
#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/LipWriter.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/FontWriter.h"
#include "tools/packwriter/MaterialWriter.h"
#include "tools/packwriter/MeshStreamWriter.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/GridWriter.h"
#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/ParticleWriter.h"
#include "tools/packwriter/SpriteWriter.h"
#include "tools/packwriter/ModelSaveWriter.h"
#include "tools/packwriter/PhysicsModelWriter.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/PvsWriter.h"
#include "tools/packwriter/CameraWriter.h"
#include "tools/packwriter/ControllerWriter.h"
#include "tools/packwriter/SceneDataWriter.h"
#include "tools/packwriter/SkyRecordWriter.h"
#include "tools/packwriter/LightSaveWriter.h"
#include "tools/packwriter/ShadowsWriter.h"
#include "tools/packwriter/RainWriter.h"
#include "tools/packwriter/SaveWriter.h"
#include "tools/packwriter/SkyWriter.h"
#include "tools/packwriter/LightSetWriter.h"
#include "tools/packwriter/DialogWriter.h"
#include "tools/packwriter/QuestWriter.h"
#include "tools/packwriter/SurfaceWriter.h"
#include "tools/packwriter/TriggerWriter.h"
#include "tools/packwriter/StillFrameTreeWriter.h"
#include "tools/packwriter/VariableText.h"
#include "tools/packwriter/VariableWriter.h"

namespace {

using packwriter::BlockMode;
using packwriter::Bytes;

// Both blockSeeds and containerSeeds loop over this list, so a mode added here widens both corpora
// and shifts the seed numbers after it.
constexpr BlockMode AllModes[] = {BlockMode::Raw, BlockMode::Stored, BlockMode::Zlib};

// Names the seeds of one target and writes them to disk. The number lives in the object, so two
// objects over the same target would both start at seed0 and give out the same names. Where two
// functions feed one target, pass the same object by reference, as main does with the model
// records.
class SeedFolder {
public:
    // Only joins the two parts of the path; nothing touches the disk until the first add. A target
    // name therefore has to match the folder the fuzz target is run on, because nothing here
    // checks it.
    SeedFolder(const std::string& root, const std::string& target) : folder_(root + "/" + target) {}

    // Writes the bytes as seed0, seed1 and so on in the order of the calls. A failed write is only
    // noted in the shared flag, so the remaining seeds are still attempted and main reports the
    // failure at the end.
    void add(const Bytes& bytes)
    {
        // The counter moves on even when the write fails, so a seed's number depends on the order
        // of the add calls and not on the state of the disk.
        if (!packwriter::writeFile(folder_ + "/seed" + std::to_string(count_++), bytes))
            failed = true;
    }
    // String literals also land here, since they convert to std::string but not to Bytes. A
    // literal is cut at its first zero byte by that conversion, so binary seeds go through the
    // overload above.
    void add(const std::string& text) { add(packwriter::toBytes(text)); }

    // One flag for the folders of the whole run, and only ever raised. The seed functions set it
    // themselves when a fixture cannot be built, and main turns it into the exit code. Code that
    // assigns a condition has to keep the old value with an or, otherwise a later success would
    // hide an earlier failure.
    static inline bool failed = false;

private:
    std::string folder_;
    // The number the next seed gets.
    int count_ = 0;
};

// Writes 36 seeds: four leading bytes, three payloads and three block modes. The number of a seed
// follows from the loops as how * 9 + text * 3 + mode. With a leading byte of 2, the text "block"
// and Zlib, that is 18 + 3 + 2, or seed23.
void blockSeeds(SeedFolder& seeds)
{
    // An empty payload, one too short to gain from compression, and 3004 bytes that shrink well.
    // The different ending of the long one makes a reader that stops early or repeats the run too
    // far visible in the result.
    const std::string texts[] = {"", "block", std::string(3000, 'z') + "tail"};
    for (uint8_t how = 0; how < 4; ++how) {
        for (const std::string& text : texts) {
            for (BlockMode mode : AllModes) {
                // The leading byte belongs to the fuzz target's input and not to the block, so it
                // is put in front of what makeBlock returns.
                Bytes seed{how};
                const Bytes block = packwriter::makeBlock(text, mode);
                seed.insert(seed.end(), block.begin(), block.end());
                seeds.add(seed);
            }
        }
    }
}

// Writes four containers: the same three entries in each block mode, then one without entries.
void containerSeeds(SeedFolder& seeds)
{
    // The sizes differ on purpose: a few bytes, 300 equal bytes that compress well, and an entry
    // with a name but no data.
    std::vector<packwriter::ContainerEntry> entries = {
        {"vs_main", packwriter::toBytes("vertex")}, {"ps_main", Bytes(300, 7)}, {"empty", {}}};
    // The list above is not in name order. Sorting it once before the loop gives the three files
    // the same entries in the same order, so that they differ in their block mode alone.
    packwriter::sortEntries(entries);
    for (BlockMode mode : AllModes)
        seeds.add(packwriter::containerFile(entries, mode));
    // A container that holds no entry at all, the smallest file the writer makes.
    seeds.add(packwriter::containerFile({}, BlockMode::Stored));
}

// Writes three packages: one with default settings and mixed entry modes, one that also uses
// strings, group data and its own modes for header and data, and one with nothing in it.
void packageSeeds(SeedFolder& seeds)
{
    // Three entries share an extension and an empty folder name. They differ in how their data is
    // kept: the default mode, stored, and raw with no bytes, the last being an entry whose size is
    // zero.
    packwriter::Package plain;
    plain.add(".x", "", "one", "one data");
    plain.add(".x", "", "two", std::string(400, 't'), BlockMode::Stored);
    plain.add(".x", "", "empty", "", BlockMode::Raw);
    seeds.add(packwriter::buildPackage(plain));

    packwriter::Package masked;
    masked.add(".lua", "scripts", "main", "function f() end");
    // The same globals tree that opens the variable tree corpus, here wrapped as a package entry,
    // so the package seed carries a payload that a reader further in can parse.
    masked.add(".txt4", "var", "globals", packwriter::variableTree(fuzzsupport::globalsTree()));
    // The time is a constant and not the clock, so this entry does not change from one run to the
    // next. It is set on the entry that add returns.
    masked.add(".x", "", "tile", Bytes(64, 3)).time = packwriter::windowsFileTime(1'700'000'000'000'000'000);
    // The extra text belongs to the group of the extension, not to a single entry, and is set
    // after an entry of that extension has been added.
    masked.group(".x").extra = "extra";
    masked.strings = {"first", "second"};
    masked.headerMode = BlockMode::Stored;
    masked.dataMode = BlockMode::Stored;
    seeds.add(packwriter::buildPackage(masked));
    // A package with no groups, entries or strings, which leaves only what the format needs around
    // them.
    seeds.add(packwriter::buildPackage(packwriter::Package{}));
}

// Writes two rule files: a long one with two groups, a comment, a blank line and rules of
// different shapes, and a short one with a single rule.
void rulesSeeds(SeedFolder& seeds)
{
    // The fields are filled by position, so a field added to Rule in the middle would silently
    // shift the values of both rules here as far as the types allow it.
    packwriter::Rule target{".tga", ".dds", "ui_", 1, "textures", 2, true, false, false};
    packwriter::Rule debug{".lua", "", "", 0, "scripts", 0, false, true, true};
    packwriter::RulesText text;
    text.comment("resources").group("pak/s#.pak").rule(".lua", "scripts").rule(debug).blank();
    // The last rule is handed over as finished text, with leading blanks and a bracketed
    // destination, so the seed also holds a line that does not come from the rule writer.
    text.group("pak/$/t#.pak").rule(target).line("  .wav >> [sound]");
    seeds.add(text.text());
    seeds.add(packwriter::RulesText().group("pak/p#.pak").rule(".x", "x").text());
}

// Writes eight TGA files from the three nested choices, five PNG files and three JPEG files.
void imageSeeds(SeedFolder& tga, SeedFolder& png, SeedFolder& jpeg)
{
    for (const int bits : {24, 32}) {
        for (const bool runLength : {false, true}) {
            for (const bool topDown : {false, true}) {
                // Only the 32-bit form has an alpha byte, so the layout states 8 alpha bits there
                // and 0 for 24 bits.
                testsupport::TgaLayout layout{5, 3, bits, runLength, topDown, static_cast<uint8_t>(bits == 32 ? 8 : 0)};
                Bytes pixels = testsupport::patternPixels(5, 3, bits / 8);
                // Overwrites the first four pixels with one value, 12 bytes at 24 bits and 16
                // bytes at 32 bits. The run-length forms then have a run to encode beside the
                // changing pattern, and with a width of five the run stays inside the first row.
                std::fill(pixels.begin(), pixels.begin() + 4 * (bits / 8), uint8_t{9});
                tga.add(testsupport::makeTga(layout, pixels));
            }
        }
    }

    for (const bool alpha : {false, true}) {
        const ImageBuffer image = testsupport::patternImage(6, 4, alpha);
        // One image feeds both encoders, so the PNG and the JPEG seed of the same number show the
        // same picture.
        png.add(testsupport::encodedImage(ImageBuffer::KindPng, image, 0));
        jpeg.add(testsupport::encodedImage(ImageBuffer::KindJpeg, image, 80));
    }
    // Colour type 3 is a palette image. The nine colour bytes make three entries of red, green and
    // blue, and the six indices for 3 by 2 pixels stay between 0 and 2, so each one finds a
    // colour.
    testsupport::PngFixture palette{3, 2, 3, 8, false, {0, 1, 2, 2, 1, 0}, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {128}};
    png.add(testsupport::makePng(palette));
    // Colour type 0 is grey. At 16 bits a sample takes two bytes, which is why the pattern is
    // asked for two bytes a pixel although there is a single channel.
    testsupport::PngFixture grey{4, 4, 0, 16, true, testsupport::patternPixels(4, 4, 2)};
    png.add(testsupport::makePng(grey));
    // Colour type 4 is grey with alpha. Here the two bytes a pixel are two channels of 8 bits,
    // unlike the 16-bit grey image above.
    testsupport::PngFixture greyAlpha{2, 2, 4, 8, false, testsupport::patternPixels(2, 2, 2)};
    png.add(testsupport::makePng(greyAlpha));
    // A JPEG with one component, since the two encoded above start from colour images.
    jpeg.add(testsupport::makeGreyJpeg(16, 8));
}

// Mask pictures of every depth the walls are traced from: a square, a line and
// a staircase, so that every pass finds its edges.
void wallMeshSeeds(SeedFolder& seeds)
{
    using testsupport::MaskFormat;
    // The two shapes drawn as text keep a border of dots, so their marks never touch the edge of
    // the picture. The rows of one shape must have the same length, because the picture is a
    // rectangle.
    const testsupport::MaskRows shapes[] = {
        testsupport::maskRectangle(12, 10, 3, 2, 6, 5),
        {"........", ".######.", "........"},
        {".......", ".....#.", "....##.", "...#...", "..#.#..", ".#...#.", "......."},
    };
    // The two flags at the end of a row are set one at a time, the first for Tga24 and the second
    // for Tga32, so each has a seed of its own. Rows that leave out the later fields take the
    // defaults of MaskLayout.
    const testsupport::MaskLayout layouts[] = {
        {MaskFormat::Tga8, 0xFF},
        {MaskFormat::Tga24, 0x00FFFFFF, 0, true, false},
        {MaskFormat::Tga32, 0x00FFFFFF, 0xFF000000, false, true},
        {MaskFormat::Png24, 0x00FFFFFF},
        {MaskFormat::Png32, 0x7FFFFFFF, 0xFFFFFFFF},
    };
    // Three shapes in five layouts give 15 seeds, with the layouts of one shape next to each
    // other.
    for (const testsupport::MaskRows& shape : shapes)
        for (const testsupport::MaskLayout& layout : layouts)
            seeds.add(testsupport::writeMask(shape, layout));
}

// The texture-file target's seeds begin with the byte that chooses the load
// (0 to 7 the 2D loads, 8 the cube).
void textureFileSeeds(SeedFolder& seeds)
{
    using packwriter::DdsFormat;
    // Puts the choosing byte in front of the file. The byte is no part of the texture, so the file
    // writers know nothing of it.
    const auto add = [&](uint8_t load, const Bytes& file) {
        Bytes seed{load};
        seed.insert(seed.end(), file.begin(), file.end());
        seeds.add(seed);
    };
    // Every stored format with two levels, on a size that is no multiple of four.
    const DdsFormat formats[] = {DdsFormat::DXT1,   DdsFormat::DXT2,     DdsFormat::DXT3,     DdsFormat::DXT4,
                                 DdsFormat::DXT5,   DdsFormat::A8R8G8B8, DdsFormat::X8R8G8B8, DdsFormat::R8G8B8,
                                 DdsFormat::R5G6B5, DdsFormat::X1R5G5B5, DdsFormat::A1R5G5B5, DdsFormat::A4R4G4B4,
                                 DdsFormat::L8,     DdsFormat::A8};
    // Counts on through both kinds of file, so that the loads are spread evenly. The 14 formats
    // take the loads 0 to 7 and then 0 to 5, and the four TGA files go on with 6, 7, 0 and 1.
    // Adding a format shifts the loads of the TGA files.
    uint8_t load = 0;
    for (const DdsFormat format : formats) {
        packwriter::DdsImage image{format, 6, 5};
        // The second level is half the first, rounded down: 6 by 5 becomes 3 by 2. The block
        // formats work on squares of four pixels, so the first level needs two blocks each way and
        // the second a single block that is only partly used.
        for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{6, 5}, {3, 2}}) {
            std::vector<uint32_t> argb(std::size_t{width} * height);
            // Each pixel adds 1, 3, 5 and 7 to the four bytes of the colour, so the second pixel
            // is 0x81132537. The last one, number 29, is 0x9D67B1FB. No byte overflows into its
            // neighbour on the way, so each channel is a plain ramp.
            for (std::size_t i = 0; i < argb.size(); ++i)
                argb[i] = 0x80102030u + static_cast<uint32_t>(i) * 0x01030507u;
            image.levels.push_back(packwriter::ddsLevel(format, argb, width, height));
        }
        add(load++ % 8, packwriter::ddsFile(image));
    }
    packwriter::DdsImage cube{DdsFormat::A8R8G8B8, 4, 4, true};
    // The levels are appended face by face, each face with its edges 4, 2 and 1 before the next
    // face starts, which is the order a DDS cube file keeps. Swapping the loops would give 18
    // levels whose sizes do not fit their places.
    for (uint32_t face = 0; face < 6; ++face) {
        for (const uint32_t edge : {4u, 2u, 1u})
            cube.levels.push_back(packwriter::ddsLevel(
                DdsFormat::A8R8G8B8, std::vector<uint32_t>(std::size_t{edge} * edge, 0xFF000000u | (face * 0x10u)),
                edge, edge));
    }
    // Load 8 is the one that expects a cube, so the counter is left alone here and the TGA files
    // go on where the flat formats stopped.
    add(8, packwriter::ddsFile(cube));
    for (const int bits : {24, 32}) {
        for (const bool runLength : {false, true}) {
            testsupport::TgaLayout layout{5, 3, bits, runLength, false, static_cast<uint8_t>(bits == 32 ? 8 : 0)};
            add(load++ % 8, testsupport::makeTga(layout, testsupport::patternPixels(5, 3, bits / 8)));
        }
    }
}

// Writes four movies: without and with alpha, then two with sound. An empty result from the writer
// counts as a failure, but the seed is still added, so the numbers of the others stay as they are.
void movieSeeds(SeedFolder& seeds)
{
    for (const bool alpha : {false, true}) {
        // Three frames of one colour each. The middle one has an alpha of 0x80 where the others
        // have 0xFF, so the movie with alpha has something to keep that the one without does not.
        const Bytes movie = moviewriter::makeMovie(8, 6, 10, {0xFF102030u, 0x80405060u, 0xFF708090u}, alpha);
        if (movie.empty())
            SeedFolder::failed = true;
        seeds.add(movie);
    }
    // With an audio track: mono at the output rate, stereo at another rate.
    for (const moviewriter::MovieTone& tone :
         {moviewriter::MovieTone{1, 44100, 441.0, 0.2, 8000.0}, moviewriter::MovieTone{2, 22050, 300.0, 0.2, 8000.0}}) {
        // The pictures are kept to two frames without alpha, so these seeds differ from the first
        // two in their sound track above all.
        const Bytes movie = moviewriter::makeMovie(8, 6, 10, {0xFF102030u, 0xFF708090u}, false, tone);
        if (movie.empty())
            SeedFolder::failed = true;
        seeds.add(movie);
    }
}

// Fills two corpora: whole variable trees in the first, and in the second the shorter form of a
// save, where single values stand beside their full path.
void variableSeeds(SeedFolder& trees, SeedFolder& saved)
{
    trees.add(packwriter::variableTree(fuzzsupport::globalsTree()));
    // One child for each kind of value a node can hold, with the two kinds that carry no value,
    // Empty and Invalid, among them.
    packwriter::VariableNode kinds("kinds");
    kinds.flag("yes", true).text("text", "words").wide("wide", u"wide words").number("pi", 3.25f);
    kinds.leaf("empty", packwriter::VariableNode::Empty).leaf("invalid", packwriter::VariableNode::Invalid);
    trees.add(packwriter::variableTree(kinds));
    // The same node again in the resource form, which takes a path of its own.
    trees.add(packwriter::variableResource("system.more", kinds));

    using packwriter::VariableNode;
    // These four nodes have no name, because savedVariables pairs each one with its dotted path.
    // The kind given to the constructor has to match the value member set after it: a Number reads
    // numberValue, a String textValue.
    VariableNode stage("", VariableNode::Number);
    stage.numberValue = 4.0f;
    VariableNode title("", VariableNode::String);
    title.textValue = "Saved title";
    VariableNode note("", VariableNode::WideString);
    note.wideValue = u"saved";
    VariableNode debug("", VariableNode::Boolean);
    debug.boolValue = true;
    saved.add(packwriter::savedVariables({{"quest.stage", stage}, {"system.SF_ui_title", title}}));
    // The number from the first save is used again under another path, so one value is seen at two
    // places.
    saved.add(packwriter::savedVariables({{"quest.note", note}, {"system.debug", debug}, {"gone.away", stage}}));
    // A save in which no variable was changed.
    saved.add(packwriter::savedVariables({}));
}

// Screen descriptions over the textures of the render world: a menu of three
// elements using every kind of field, and one item in the single form.
void sfBuildSeeds(SeedFolder& seeds)
{
    using packwriter::SfElement;
    // The part of the description that the three elements have in common. It is kept in one place
    // so that a change to the texture fields reaches them together.
    const auto uv = [](SfElement& element) {
        element.number("u", 0.0f).number("du", 4.0f).number("v", 0.0f).number("dv", 4.0f);
        element.number("image_dx", 4.0f).number("image_dy", 4.0f);
    };
    SfElement back("back");
    back.text("name", "menu").text("image", "rock").number("tag", 1.0f).number("x", 10.0f).number("dx", 200.0f);
    back.text("rgb", "ff8040").flag("wrapU", true).number("su", 2.0f).text("scrollY", "bar").text("onDown", "down");
    uv(back);
    SfElement bar("bar");
    // The element called bar is also what the element before it names in its scrollY field, so the
    // two have to keep the same name.
    bar.text("name", "bar").text("image", "moss").text("mask_image", "rock").text("parent", "menu1");
    bar.number("mask_u", 1.0f).number("mask_image_dx", 4.0f).text("effect", "sepia").number("blur", 2.0f);
    bar.text("particle", "sparks").text("physics", "box").number("mass", 1.0f).flag("attached", false);
    uv(bar);
    SfElement label("label");
    label.text("image", "rock").text("text", "menu.title").text("style", "title.big").number("anim_frames", 3.0f);
    label.number("x_base", 512.0f).number("show", 0.5f).number("txt_hide", 1.0f).flag("ignore", false);
    uv(label);
    seeds.add(packwriter::variableTree(packwriter::sfDescription("screen", {back, bar, label})));

    packwriter::VariableNode single("single");
    single.array("sf").text("name", "one").text("image", "moss").number("u", 0.0f).number("du", 4.0f)
        .number("v", 0.0f).number("dv", 4.0f).number("image_dx", 0.0f).number("image_dy", 4.0f);
    seeds.add(packwriter::variableTree(single));

    // The demo's screens, each the node "screens.<screen>" of its variables.
    packwriter::VariableNode demo("root");
    std::ifstream variables(DEMO_VARIABLES);
    // A file that cannot be opened is not parsed at all. An empty result of addVariableText means
    // that there was nothing to complain about.
    const bool read = variables && packwriter::addVariableText(demo, variables).empty();
    // Looks among the direct children of the root alone; a node of that name deeper in the tree is
    // not found.
    const auto screens = std::find_if(demo.children.begin(), demo.children.end(),
                                      [](const packwriter::VariableNode& node) { return node.name == "screens"; });
    // The test against the end comes before the iterator is used, so the order of the conditions
    // matters. A node without screens counts as a failure too, since the corpus would otherwise
    // quietly lose its real screens while the program reported success.
    if (!read || screens == demo.children.end() || screens->children.empty()) {
        std::fprintf(stderr, "fuzz_seeds: no screens in %s\n", DEMO_VARIABLES);
        SeedFolder::failed = true;
        return;
    }
    // Each screen becomes a tree of its own. The two built by hand took seed0 and seed1, so the
    // first screen of the demo is seed2.
    for (const packwriter::VariableNode& screen : screens->children)
        seeds.add(packwriter::variableTree(screen));
}

// setup.ini as the options write it: the defaults, then a changed record with
// a rebound key; and a file whose values the options refuse.
void setupIniSeeds(SeedFolder& seeds)
{
    testsupport::TempDir dir;
    // The file lives in a temporary folder that exists as long as dir does. Both passes of the
    // helper below use the same path, and its content is read back into memory before the folder
    // goes away.
    const std::string path = dir.file("setup.ini");
    viewtest::TestServices services;
    InputCore input(services);
    IniFile config;
    GameSetup setup;
    // The setup works on the config and the input devices by pointer. Both are declared before it
    // and so outlive it; the two systems not needed for writing the file are given as null.
    setup.connect(GameSetupSystems{&config, &input.virtualDevices, nullptr, nullptr});
    // Carries the committed record into the config, the config to the file, and the file's bytes
    // into a seed. Changes to the record between two calls therefore show up in the next seed
    // only.
    const auto add = [&] {
        setup.write(setup.committed);
        SeedFolder::failed = SeedFolder::failed || config.write(path.c_str(), 0) <= 0;
        // Opened as binary, so that line ends reach the seed exactly as they were written on any
        // platform.
        std::ifstream file(path, std::ios::binary);
        seeds.add(Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    };
    setup.setDefaults(setup.committed, SETUP_DEFAULT_ALL);
    add();
    // From here the record differs from the defaults in a flag, a negative number, a channel
    // picked by index, a mouse setting and a key. Together they make the second file touch several
    // sections.
    setup.committed.video.windowMode = true;
    setup.committed.video.gamma = -0.25f;
    setup.committed.sound.channels[3].option = 0.35f;
    setup.committed.mouseSense = 12.5f;
    setup.committed.invertCamera = true;
    // The key is changed in the input devices and not in the committed record, because the setup
    // reaches the key bindings through the pointer it was connected with.
    input.virtualDevices.button.records()[3].action0 = 57;
    add();
    // Written by hand because a typed record could not produce such text: a letter O in place of a
    // zero, a comma as decimal sign, a negative volume and a key name that does not exist. They
    // stand beside lines of the right form, so the reader has to turn down single values and go
    // on.
    seeds.add("[mouse]\r\nsense = 150\r\n[camera]\r\nsense = 2O\r\n[video]\r\ngamma = 0,5\r\naa = 16x\r\n"
              "[sound]\r\nmusic = -0.5\r\n[keys]\r\nforward_0 = KEY_NOPE\r\n");
}

// Fills three corpora: bare handler tables written with the tools' writer, then script blocks and
// timer blocks from the engine's own write methods.
void handlerSeeds(SeedFolder& tables, SeedFolder& scripts, SeedFolder& timers)
{
    // The value is the last event that gets a name. With 0 all names stay empty, because the
    // condition also asks for a value above 0; with 1 the events 0 and 1 are named; with 23 the
    // events 0 to 23, as far as there are that many.
    for (const int set : {0, 1, 23}) {
        packwriter::ByteWriter table;
        // One string is written for each event, empty or not. The table has no count in front, so
        // its reader relies on finding exactly ScriptEventCount strings.
        for (int i = 0; i < ScriptEventCount; ++i)
            table.string16(i <= set && set > 0 ? "handler" + std::to_string(i) : std::string());
        tables.add(table.take());
    }

    ScriptCore core;
    // Taken before anything is set, so the first seed is the block of a fresh core. The second is
    // written from the same object after the names below.
    scripts.add(fuzzsupport::written([&](DataStream& s) { return core.write(s); }));
    core.triggers().onEnter = "enterZone";
    core.triggers().onLeave = "leaveZone";
    core.worldHandlers().set(static_cast<int>(S_EVENT::onAction), "worldAction", "world");
    scripts.add(fuzzsupport::written([&](DataStream& s) { return core.write(s); }));

    // The timers use the engine of the core above. The core is declared first, so it is still
    // there when the set is destroyed.
    TimerCore set(core.engine());
    timers.add(fuzzsupport::written([&](DataStream& s) { return set.save(s); }));
    // The first timer seed is an empty set. This one belongs to the second, which holds a looping
    // timer with a handler and, from the call further down, a system timer.
    TimerItem* tick = set.create("tick", 1.5f, "user data");
    tick->loop = true;
    tick->handlers().set(static_cast<int>(S_EVENT::onAction), "onTick", tick->name());
    set.createSystem("clock", 0.25f);
    timers.add(fuzzsupport::written([&](DataStream& s) { return set.save(s); }));
    // The timers are deleted by hand once both seeds are written, while the set and the core's
    // engine are still alive.
    set.deleteAll();
}

// Writes the input block twice from one core, first as constructed and then with values changed in
// the views, the cursor and the buttons. The core is released only after the second write, since
// releasing it is not meant to be part of the saved state.
void inputSeeds(SeedFolder& seeds)
{
    viewtest::TestServices services;
    InputCore input(services);
    seeds.add(fuzzsupport::written([&](DataStream& s) { return input.write(s); }));
    // The values are chosen to differ from each other, so that two fields swapped on reading do
    // not cancel out.
    input.fpsView.offset = {1.0f, 2.0f, 3.0f};
    input.fixedView.distance = 4.0f;
    input.virtualDevices.cursor.active = true;
    input.virtualDevices.cursor.x = 300.0f;
    input.virtualDevices.button.catchedButton = 79;
    input.virtualDevices.button.handlers()[InputVirtualButton::onCatch] = "caught";
    seeds.add(fuzzsupport::written([&](DataStream& s) { return input.write(s); }));
    input.release();
}

void iniSeeds(SeedFolder& seeds)
{
    // Windows line ends, blanks around some of the equals signs and none around others, comments
    // before and inside sections, an empty line, and a value in quotes that contains a blank.
    seeds.add("; video settings\r\n[video]\r\nwidth = 1024\r\nheight=768\r\nwindowMode = true\r\n\r\n"
              "[sound]\r\n; volume from 0 to 1\r\nvolume = 0.8\r\ndevice = \"OpenAL Soft\"\r\n");
    // The same kind of file with bare line feeds and no comments, which is the other line end a
    // reader has to accept.
    seeds.add("[debug]\nresource_log=1\nlog_flags = 3\n[script]\ntemp_vars_count = 20\n");
}

// The first seed is taken before any step and the second after two, so the corpus has both the
// start state and clocks that have been moved on.
void clockSeeds(SeedFolder& seeds)
{
    ClockSet clocks;
    seeds.add(fuzzsupport::written([&](DataStream& s) { return clocks.write(s); }));
    clocks.step();
    clocks.step();
    seeds.add(fuzzsupport::written([&](DataStream& s) { return clocks.write(s); }));
}

// The saved value target's seeds begin with the byte that chooses the value.
void savedValueSeeds(SeedFolder& seeds)
{
    // The byte says which reader gets the rest: 0 an intersection shape, 1 a blender, 2 an integer
    // array. The writer called beside each add has to fit the byte, because nothing in the seed
    // names the type.
    const auto add = [&](uint8_t which, const Bytes& value) {
        Bytes seed{which};
        seed.insert(seed.end(), value.begin(), value.end());
        seeds.add(seed);
    };
    const Matrix43 place = Matrix43::identity();
    for (const uint32_t type : {0u, 1u, 2u, 4u}) {
        // The result can be null, so it is tested before use. The null pointer is still handed to
        // writeIntersection, and what that writes for no shape becomes a seed like the others.
        std::unique_ptr<Intersection> shape = createIntersection(type);
        if (shape)
            shape->setTransformExtents(place, {1.0f, 2.0f, 3.0f});
        // Only the frustum has a perspective to set; for the other shapes the cast gives null and
        // the step is passed over.
        if (auto* frustum = dynamic_cast<IntersectionFrustum*>(shape.get()))
            frustum->setPerspective(90.0f, 60.0f, 0.1f, 100.0f);
        add(0, fuzzsupport::written([&](DataStream& s) { return writeIntersection(s, shape.get()); }));
    }
    BlenderHeader blender;
    add(1, fuzzsupport::written([&](DataStream& s) { return blender.write(s); }));
    // The second blender differs from the first in its upper value, its start and finish settings
    // and in having been run, which has to come after the settings it starts from.
    blender.high = 1.0f;
    blender.setStart(0.5, 2.0);
    blender.setFinish(4.0, 1.0);
    blender.run();
    add(1, fuzzsupport::written([&](DataStream& s) { return blender.write(s); }));
    IntArray array;
    add(2, fuzzsupport::written([&](DataStream& s) { return array.write(s); }));
    // A negative number and one that does not fit in 16 bits, beside the empty array written
    // before, so that a reader with the wrong width or sign gives itself away.
    array.items = {1, -2, 300000};
    add(2, fuzzsupport::written([&](DataStream& s) { return array.write(s); }));
}

// Writes three pieces of shader code that differ in their constant tables: a vector and a matrix,
// then a scalar, a sampler and a texture, and at last an empty table. The profile name changes
// with each of them.
void shaderCodeSeeds(SeedFolder& seeds)
{
    namespace ts = testsupport;
    seeds.add(
        ts::codeBytes(ts::shaderCode("vs_2_0", {ts::vectorConstant("diffuse", 0), ts::matrixConstant("world", 1, 2)})));
    seeds.add(ts::codeBytes(ts::shaderCode(
        "ps_2_a", {ts::scalarConstant("time", 3, 4), ts::samplerConstant("base", 0), ts::textureConstant("map", 7)})));
    seeds.add(ts::codeBytes(ts::shaderCode("ps_3_0", {})));
}

// Assembled programs: the demo's shader sources and code of every instruction group.
void shaderTranslateSeeds(SeedFolder& seeds)
{
    // Assembles the text and adds the tokens. A text that does not assemble raises the failure
    // flag and adds no seed, so the seeds after it move down by one number.
    const auto add = [&seeds](std::string_view text) {
        const shaderasm::AssemblyResult result = shaderasm::assemble(text);
        if (!result.ok())
            SeedFolder::failed = true;
        else
            seeds.add(shaderasm::tokenBytes(result.code));
    };
    // With the error code given, a folder that cannot be opened yields an empty loop in place of
    // an exception, and the programs written out below are still added.
    std::error_code error;
    // The order in which a directory is listed is not fixed, so the numbers of these seeds can
    // differ between machines although their contents do not. Files with another extension are
    // passed over.
    for (const auto& entry : std::filesystem::directory_iterator(DEMO_SHADER_SOURCES, error))
        if (entry.path().extension() == ".asm")
            add(testsupport::readFile(entry.path().string()));
    // Covers flow control and addressing of vertex shaders. The integer constant makes the loop
    // run three times with aL at 0, 1 and 2, so c[aL + 8] reads c8 to c10. The subroutine stands
    // behind the first ret, where the main program ends, and is reached through the callnz before
    // it.
    add("vs_2_0\ndefi i0, 3, 0, 1, 0\ndef c3, 1, 0.5, 0, -1\ndcl_position v0\ndcl_normal v1\nmova a0.x, v1.x\n"
        "m4x4 oPos, v0, c[a0.x + 4]\nloop aL, i0\nadd r0, r0, c[aL + 8]\nendloop\nrep i1\nif b0\nlit r1, v1\n"
        "else\nsincos r1.xy, v1.x, c0, c1\nendif\nendrep\ncallnz l1, b1\nmov oD0, r0\nret\nlabel l1\n"
        "nrm r0, v1\nmov oT0, r0\nret\n");
    // The texture instructions of ps_2_0 in their plain, projected and biased forms, over a flat
    // and a cube sampler, together with texkill and the arithmetic that mixes the results.
    add("ps_2_0\ndef c0, 0.5, 0, 1, 2\ndcl t0\ndcl v0\ndcl_2d s0\ndcl_cube s1\ntexld r0, t0, s0\n"
        "texldp r1, t0, s1\ntexldb r2, t0, s0\ntexkill r0\ncmp r0, r1, r0, c0\ndp2add r0.x, r0, r1, c0.x\n"
        "lrp r0, c0.x, r0, v0\nmov oC0, r0\n");
    // Uses what ps_2_a adds over ps_2_0: a predicate register, plain and negated, the gradient
    // instructions with a lookup that takes them, and swizzles in free order.
    add("ps_2_a\ndcl t0\ndcl_2d s0\nsetp_gt p0, t0, c0\n(p0) mov r0, c1\ndsx r1, t0\ndsy r2, t0.yxwz\n"
        "texldd r3, t0, s0, r1, r2\n(!p0.x) mul r0, r3, r0_abs\nmov oC0, r0.wzyx\n");
}

// Writes a quest file without quests and one with two. The second has a function without objects
// in one quest, and objects with several states in the other.
void questSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    seeds.add(questFile({}));
    QuestCaseSpec item{"case", {{}, {{"test", {"a", "", ""}}}}, {{"go", {"1", "2", "3"}}}};
    // The names main, door and open=locked come back in questBlockSeeds, so the saved quest state
    // there speaks of things a quest file like this one describes. The state open=locked has no
    // cases, the one beside it has one.
    seeds.add(questFile({{"shared", {{"start", {{"first", {}}}}}, {}},
                         {"main", {}, {{{"door", "lamp"}, {{"open", {item}}, {"open=locked", {}}}}}}}));
}

// Fills two corpora, the dialog files and the saved state of a running dialog. Each starts with
// its empty form.
void dialogSeeds(SeedFolder& files, SeedFolder& records)
{
    using namespace packwriter;
    files.add(dialogFile({}));
    // The text has a backslash between a name and a line; the doubled sign in the source is a
    // single one in the data. The events after it mix ones with a speaker, without one, and with
    // and without a text.
    DialogPhraseSpec line{"bob\\hello", 0.5f, {{0.0f, "bob", 2, ""}, {1.0f, "", 8, "greet bob"}},
                          {{0.0f, "bob", 6, "hat"}}, {}, {}};
    DialogPhraseSpec last{"#end", 0.0f, {{0.0f, "", 1, "cam"}}, {}, {}, {}};
    // The second dialog has a name but no phrases, so a reader meets an empty list in the middle
    // of a file that is otherwise filled.
    files.add(dialogFile({{"Start", {line, last}, {}}, {"empty", {}, {}}}));
    records.add(dialogRecord({}));
    DialogRecordSpec record;
    record.phrase = 2;
    record.flags = 0x8401;
    // The speaker set below, 9, is the number of the second alias, and the previous speaker, 7,
    // that of the first. The two have to stay in step for the record to describe a conversation
    // among its own aliases.
    record.aliases = {{"alice", "alice_model", "", 7, 1}, {"bob", "bob", "alice", 9, 2}};
    record.speaker = 9;
    record.previousSpeaker = 7;
    // Six handler names by position, two of them empty, so that a reader has to keep the places
    // and not just the names it finds.
    record.handlers = {"started", "", "phrase", "", "subtitle", "done"};
    records.add(dialogRecord(record));
}

// An actions file without groups, then one whose first group has an action and whose second has
// none.
void actionsSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    seeds.add(actionsFile({}));
    seeds.add(actionsFile({{"hall", {{"a", 1, 2, 3, {0.5f, 0.25f, 1.0f}, {{0, 0}, {255, 191}}, 1, {}}}, {}},
                           {"yard", {}, {}}}));
}

void questBlockSeeds(SeedFolder& seeds)
{
    // This is the quest logic of the process-wide game core and not a local object. What is set
    // here would stay for later code, which is why the function ends with a release.
    QuestLogic& logic = GameCore::instance().questLogic();
    seeds.add(fuzzsupport::written([&](DataStream& s) { return logic.write(s); }));
    // The first seed is the untouched state. From here on flags, object states, a number and the
    // command stack are filled, and the second seed holds them together.
    logic.setFlag(QuestLogic::Debug | QuestLogic::Global, true);
    logic.objectState("main", "door").mode = "locked";
    logic.setNumber("main", "door", 2, 1.5f);
    logic.objectState("shared", "lamp:wick").action = 3;
    // The order of these calls shapes the saved stack: two commands are pushed, popFunction is
    // called with a name, a third command follows, and only then are the counter and the current
    // entry set. Moving one of them changes the seed.
    logic.pushCommand("open", "door", "", 0);
    logic.pushCommand("say", "", "hello", 1);
    logic.stack().popFunction("saved");
    logic.pushCommand("call", "", "", 2);
    logic.stack().setCounter(2);
    // Replaces the whole current entry, so it must come after the last push; whatever the calls
    // before left in that entry is gone.
    logic.stack().current() = QuestStackEntry{3, "check", {"a", "", "c"}, "door", "open=locked"};
    seeds.add(fuzzsupport::written([&](DataStream& s) { return logic.write(s); }));
    logic.release();
}

void actionsStateSeeds(SeedFolder& seeds)
{
    // The scene is given a function that makes its screen actions, so the object comes from the
    // game core just as in the engine.
    Scene scene("seed", [](Scene& owner) { return GameCore::instance().createScreenActions(owner); });
    // Cast as a reference: if the core made another type this throws instead of going on with a
    // null pointer. The reference points into the scene and is good only as long as the scene
    // lives.
    auto& state = dynamic_cast<ScreenActionsState&>(*scene.screenActions());
    seeds.add(fuzzsupport::written([&](DataStream& s) { return state.write(s); }));
    state.flags = ScreenActionsState::OverlayVisible | ScreenActionsState::Drawing;
    // A negative cursor, so that the seed shows a signed field being read back.
    state.cursor = -7;
    state.first = 12;
    seeds.add(fuzzsupport::written([&](DataStream& s) { return state.write(s); }));
}

// Fills the header and the data corpus from the same lists of bodies and joints, so the two parts
// of one model fit each other.
void physicsModelSeeds(SeedFolder& headers, SeedFolder& data)
{
    using namespace packwriter;
    const auto rigits = fuzzsupport::physicsRigits();
    const auto joints = fuzzsupport::physicsJoints();
    headers.add(physicsModelHeader({}, {}));
    headers.add(physicsModelHeader(rigits, joints));
    // A header with a choice of two bodies and one joint. It relies on the shared lists having at
    // least six bodies and four joints.
    headers.add(physicsModelHeader({rigits[1], rigits[5]}, {joints[3]}));
    data.add(physicsModelData(rigits));
    data.add(physicsModelData({}));
}

void surfaceSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    Surface plain;
    plain.name = "stone";
    // Starts as a copy, so the values set below are the whole difference between the two surfaces.
    Surface sprung = plain;
    sprung.name = "mud";
    sprung.flags = 5;
    sprung.spring = 2.0f;
    sprung.dirOfAnisotropy[1] = 1.0f;
    // The first byte chooses the form: 0 the compiled block, 1 the text.
    for (const Surface& surface : {plain, sprung}) {
        Bytes mat{0};
        const Bytes block = surfaceMat(surface);
        mat.insert(mat.end(), block.begin(), block.end());
        seeds.add(mat);
    }
    // The text form with its choosing byte 1 in front. The two flags are both off for the plain
    // surface and both on for the other, so the corpus has the shortest and the fullest form of
    // the text.
    seeds.add("\x01" + surfaceText(plain, false, false));
    seeds.add("\x01" + surfaceText(sprung, true, true));
}

namespace px = platform::physics;

// Two triangles of a square, cooked as a triangle mesh without and with
// materials, as a cloth mesh with vertex flags, and written with the shared
// edge's vertices twice as a cloth mesh that welds them.
struct CookedMeshes {
    // Cooks the four meshes in one go while the source arrays, which are local, are still alive.
    // The descriptions only point at those arrays; what stays afterwards are the streams, which
    // the physics mesh and the snapshot seeds share.
    CookedMeshes()
    {
        // The corners (0,0,0), (1,0,0), (0,0,1) and (1,0,1) of a flat square with side 1.
        const std::vector<float> points{0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
        // The triangles share the edge between the corners 1 and 2. Both are wound the same way,
        // with the cross product of their edges pointing up along y, so the square has one upper
        // side.
        const std::vector<uint32_t> triangles{0, 2, 1, 1, 2, 3};
        const std::vector<uint16_t> materials{1, 3};
        // One word for each vertex, not for each triangle: the opposite corners 0 and 3 are marked
        // and the two on the shared edge are not.
        const std::vector<uint32_t> vertexFlags{1, 0, 0, 1};
        // The triangle and the cloth description are different types with the same field names, so
        // the lambda takes either one and fills the part they have in common.
        const auto square = [&](auto& desc) {
            desc.numVertices = 4;
            desc.numTriangles = 2;
            desc.points = points.data();
            desc.triangles = triangles.data();
        };
        px::Cooking& cooking = *px::getCookingLib(px::SdkVersion);
        cooking.initCooking(nullptr, nullptr);
        px::TriangleMeshDesc mesh;
        square(mesh);
        // Copied before the materials are set, so the first description stays without them and the
        // two cooked meshes differ in nothing else.
        px::TriangleMeshDesc withMaterials = mesh;
        withMaterials.materialIndices = materials.data();
        // The distance between two entries in bytes, the size of a uint16_t. It has to follow if
        // the element type of the list changes, just like the 4 bytes for the vertex flags below.
        withMaterials.materialIndexStride = 2;
        px::ClothMeshDesc clothMesh;
        square(clothMesh);
        clothMesh.vertexFlags = vertexFlags.data();
        clothMesh.vertexFlagStrideBytes = 4;
        clothMesh.flags = px::clothmeshflag::Tearable;
        // The same square with six vertices, three for each triangle. The points 2 and 3 are both
        // (1,0,0) and the points 1 and 4 both (0,0,1), so welding can bring the six back to four.
        const std::vector<float> seamed{0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
        const std::vector<uint32_t> seamedTriangles{0, 1, 2, 3, 4, 5};
        px::ClothMeshDesc weldMesh;
        weldMesh.numVertices = 6;
        weldMesh.numTriangles = 2;
        weldMesh.points = seamed.data();
        weldMesh.triangles = seamedTriangles.data();
        weldMesh.flags = px::clothmeshflag::Tearable | px::clothmeshflag::WeldVertices;
        // Tiny against the side length of 1, so only vertices at the same place can meet and no
        // corner is pulled into another.
        weldMesh.weldingDistance = 0.0001f;
        // The calls stop at the first failure. The streams after it then stay empty and cooked
        // stays false, which main takes as a failure of the whole run.
        cooked = cooking.cookTriangleMesh(mesh, plain) && cooking.cookTriangleMesh(withMaterials, ground) &&
                 cooking.cookClothMesh(clothMesh, cloth) && cooking.cookClothMesh(weldMesh, weldedCloth);
        // Pairs with the initCooking above, and comes after the last mesh is cooked.
        cooking.closeCooking();
    }

    // The square without materials.
    px::MemoryPhysicsStream plain;
    // The square with one material index for each triangle; it also serves as the ground of the
    // snapshot world.
    px::MemoryPhysicsStream ground;
    px::MemoryPhysicsStream cloth;
    px::MemoryPhysicsStream weldedCloth;
    // True only if all four meshes were cooked. Look at it before relying on the streams.
    bool cooked = false;
};

// The cooked stream behind the byte that chooses its kind (even: a triangle mesh,
// odd: a cloth mesh).
Bytes meshSeed(uint8_t kind, px::MemoryPhysicsStream& stream)
{
    // The kind has to fit the stream that is passed, since the cooked bytes are taken over without
    // a look at what they hold.
    Bytes seed{kind};
    seed.insert(seed.end(), stream.bytes().begin(), stream.bytes().end());
    return seed;
}

void physicsMeshSeeds(SeedFolder& seeds, CookedMeshes& meshes)
{
    // The kinds 0 and 1 are the smallest even and odd byte; two seeds are written for each kind.
    seeds.add(meshSeed(0, meshes.plain));
    seeds.add(meshSeed(0, meshes.ground));
    seeds.add(meshSeed(1, meshes.cloth));
    seeds.add(meshSeed(1, meshes.weldedCloth));
}

// The snapshots of an empty SDK and of a world holding each kind of record.
void snapshotSeeds(SeedFolder& seeds, CookedMeshes& meshes)
{
    // Creates the physics SDK that both snapshots are taken from. The first is taken at once,
    // before the SDK has a scene, and the second after the world below has been filled.
    auto sdk = px::createPhysicsSDK(px::SdkVersion, nullptr, nullptr, px::SdkDesc{}, nullptr);
    seeds.add(px::saveCollection(*px::extractCollectionSDK(*sdk, "empty")));
    px::SceneDesc sceneDesc;
    sceneDesc.gravity = {0, -9.81f, 0};
    px::Scene& scene = *sdk->createScene(sceneDesc);
    // The group settings are changed from what a new scene has, so that the snapshot has a pair of
    // groups to record and not only defaults.
    scene.setGroupCollisionFlag(3, 5, false);
    scene.setActorGroupPairFlags(2, 6, 6);
    px::MaterialDesc ice;
    ice.dynamicFriction = 0.05f;
    ice.frictionCombineMode = px::CombineMode::Min;
    scene.createMaterial(ice);

    px::ActorDesc ground;
    ground.shape.type = px::ShapeType::TriangleMesh;
    // The mesh is read from the cooked stream, so the meshes must have been cooked without error
    // before this function runs.
    ground.shape.meshData = sdk->createTriangleMesh(meshes.ground);
    ground.name = "ground";
    px::ActorDesc crate;
    crate.shape.dimensions = {0.3f, 0.3f, 0.3f};
    crate.hasBody = true;
    crate.body.mass = 2.0f;
    crate.globalPose.t = {0, 3, 0};
    crate.name = "crate";
    px::JointDesc hinge;
    hinge.type = px::JointType::Revolute;
    // The actor is needed for the joint, so it is created here already. A null result is caught in
    // the condition further down, before the joint is made.
    hinge.actor[1] = scene.createActor(crate);
    hinge.name = "hinge";
    // The anchor lies one unit above the crate, whose centre is at a height of 3, so the crate
    // hangs from the hinge, which turns about z.
    hinge.setGlobalAnchor({0, 4, 0});
    hinge.setGlobalAxis({0, 0, 1});
    px::ClothDesc flag;
    flag.clothMesh = sdk->createClothMesh(meshes.cloth);
    flag.globalPose.t = {0, 5, -2};
    flag.name = "flag";
    // Copies the first cloth with its pose and name, so the mesh, the place and the name must be
    // set again; three units along x keep the two cloths apart.
    px::ClothDesc seamed = flag;
    seamed.clothMesh = sdk->createClothMesh(meshes.weldedCloth);
    seamed.globalPose.t = {3, 5, -2};
    seamed.name = "seamed";
    // The condition does the creating: the ground, the joint and the two cloths are made here from
    // left to right, and the first failure stops the rest. The order also makes sure that the
    // joint is not tried without its crate.
    if (!scene.createActor(ground) || !hinge.actor[1] || !scene.createJoint(hinge) || !scene.createCloth(flag) ||
        !scene.createCloth(seamed))
        SeedFolder::failed = true;
    // Written even after a failure above, so the seed is there with whatever could be created, and
    // the exit code tells that it is not complete.
    seeds.add(px::saveCollection(*px::extractCollectionSDK(*sdk, "world")));
}

// Short tones of each channel layout, a damaged page and a foreign file.
void oggSeeds(SeedFolder& seeds)
{
    seeds.add(testsupport::writeOgg({1, 44100, 0.2}));
    seeds.add(testsupport::writeOgg({2, 22050, 0.3, 300.0, 0.8f, 0.1f}));
    // This tone is much longer than the two before, 2.0 against 0.2 and 0.3, which gives the file
    // pages between its first and its last for the damage to hit.
    seeds.add(testsupport::damageMiddlePage(testsupport::writeOgg({1, 8000, 2.0})));
    seeds.add(testsupport::notVorbis());
}

// Writes the same two vertices in six formats, so the seeds differ in which fields of the vertex
// are kept. The last seed is a stream without vertices.
void meshStreamSeeds(SeedFolder& seeds)
{
    packwriter::StreamVertex vertex;
    vertex.position = {1, 2, 3};
    vertex.normal = {0, 1, 0};
    vertex.colour = 0xFF8040C0u;
    vertex.baseUv = {0.5f, 0.25f};
    vertex.blendIndices = {0, 1, 2, 3};
    // The weights add up to 1 over the first two bones; the other two indices are set although
    // their weight is 0.
    vertex.blendWeights = {0.5f, 0.5f, 0, 0};
    for (uint32_t format : {0u, 2u, 18u, 23u, 47u, 48u})
        seeds.add(packwriter::meshStream(format, {vertex, vertex}));
    seeds.add(packwriter::meshStream(6, {}));
}

void gridFileSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    seeds.add(gridFile(fuzzsupport::walledField()));
    seeds.add(gridFile(testsupport::mazeGrid(12, 7)));
    seeds.add(gridFile(testsupport::bridgeGrid(10)));
    seeds.add(gridFile(testsupport::walledGoalGrid(16)));
    // An open field with its first row below zero, a smaller cell and values in the reserved
    // words, so that a reader cannot assume that rows start at 0 or that these words are empty.
    GridSpec offset = testsupport::openFieldGrid(3);
    offset.firstRow = -2;
    offset.cellSize = 0.5f;
    offset.reserved = {1, 2, 3};
    seeds.add(gridFile(offset));
    // A grid with the defaults of the writer and no cells of its own choosing.
    seeds.add(gridFile(GridSpec{}));
}

// Path objects with a route of cells, with points only, and registered.
void gridRecordSeeds(SeedFolder& seeds)
{
    // The slot and its map are shared by the fuzz support and used by reference, so the grid made
    // below works on the same cells as the target does.
    PathGridSlot& slot = fuzzsupport::fuzzGridSlot();
    GridCellMap& map = *slot.entry.data->cellMap();
    std::unique_ptr<Grid> grid = Grid::create(false, &slot, nullptr, "walker");
    // Writes the grid as it is at that moment. The four calls below give four stages of one
    // object's life, so the order of the steps between them decides what each seed holds.
    const auto add = [&] { seeds.add(fuzzsupport::written([&](DataStream& s) { return grid->write(s); })); };
    add();
    grid->findPath(makeGridCellId(0, 0), makeGridCellId(5, 5), 30.0f);
    // The end matrix starts as the identity and gets its position from the map, which writes it
    // straight into the translation. The end of the path thus matches the centre the map gives for
    // cell (5, 5), the goal of the search above.
    Matrix43 end = Matrix43::identity();
    map.cellPosition(makeGridCellId(5, 5), end.translation());
    grid->setEnd(end);
    grid->steer(Vector{0.5f, 0.0f, 0.5f});
    add();
    // From here the grid is registered, so the third seed differs from the second in what
    // registering changes.
    grid->push();
    add();
    // Undoes the push before the cells are cleared, so the last seed is an unregistered path that
    // has its points but no longer its cells.
    grid->pop(0);
    grid->cells.items.clear();
    add();
}

// Fills the character and the control corpus and adds one model to a folder that modelRecordSeeds
// has already written three seeds to, so the hero here becomes seed3.
void controllerSeeds(SeedFolder& characters, SeedFolder& controls, SeedFolder& models)
{
    packwriter::CharacterSpec plain;
    characters.add(packwriter::characterRecord(plain));
    packwriter::CharacterSpec walking;
    // Bits 1, 2 and 20, together 0x100006. The bits are written as shifts so that they can be
    // compared with the flags by number.
    walking.control = (1u << 1) | (1u << 2) | (1u << 20);
    walking.pending = 1;
    walking.displacement = {0.5f, 0.0f, 0.25f};
    walking.animator.state = 11;
    walking.animator.flags = 1u << 15;
    walking.animator.stateTime = 1.5;
    walking.animator.control.state = {2, 0, 0, 4, 0};
    walking.animator.control.rulesName = "man.hero";
    walking.handlers = {"arrived", "", "acted"};
    characters.add(packwriter::characterRecord(walking));
    controls.add(packwriter::animationControlRecord(packwriter::AnimationControlSpec{}));
    // The same control that sits inside the walking character, here as a record of its own, so
    // both readers see the same values.
    controls.add(packwriter::animationControlRecord(walking.animator.control));
    // A move command of every kind of target.
    for (int32_t type = 1; type < 7; ++type) {
        // Starts from the walking character in each round, so nothing of the previous target is
        // left over, and the moved position, the rules name and the handlers stay in the record.
        packwriter::CharacterSpec commanded = walking;
        commanded.animator.state = 4;
        commanded.animator.flags = (1u << 10) | (1u << 15);
        // The target is optional and empty in the copy. It has to be given a value before its
        // fields are set through the arrow.
        commanded.animator.target = packwriter::ControllerTargetSpec{};
        commanded.animator.target->type = type;
        // A target of type 1 gets a name in braces; the other types share a plain one.
        commanded.animator.target->name = type == 1 ? "{door}" : "route";
        commanded.animator.target->action = 1;
        characters.add(packwriter::characterRecord(commanded));
    }
    packwriter::ModelSave hero;
    hero.name = "hero";
    hero.controllerKind = 1;
    // The complete character record is put into the model as its controller state, so this seed
    // reaches the character reader through the model reader.
    hero.controllerState = packwriter::characterRecord(walking);
    models.add(packwriter::modelSave(hero));
}

// Writes a default boat and two with a move command, one with a target of type 1 and one of type
// 4. The rest of the record is the same in both, so they differ in the target type alone.
void boatSeeds(SeedFolder& boats)
{
    boats.add(packwriter::boatRecord(packwriter::BoatSpec{}));
    for (int32_t type : {1, 4}) {
        packwriter::BoatSpec swimming;
        swimming.control = 1u << 1;
        swimming.pending = 1;
        swimming.force = {0.5f, 0.0f, 0.25f};
        swimming.torque = {0.0f, 2.0f, 0.0f};
        swimming.animator.state = 4;
        swimming.animator.flags = 1u << 10;
        // As with the characters, the target must be created before its fields can be set.
        swimming.animator.target = packwriter::ControllerTargetSpec{};
        swimming.animator.target->type = type;
        swimming.animator.target->name = "pier";
        swimming.animator.control.rulesName = "skiff";
        swimming.handlers = {"landed", "near", ""};
        boats.add(packwriter::boatRecord(swimming));
    }
}

// Writes a default record, one of a playing sound, and the second again with a name that is too
// long.
void soundRecordSeeds(SeedFolder& seeds)
{
    testsupport::SoundRecordFields plain;
    seeds.add(testsupport::writeSoundRecord(plain));
    testsupport::SoundRecordFields playing;
    // Bits 0, 1, 6, 11 and 20, together 0x100843.
    playing.flags = (1 << 0) | (1 << 1) | (1 << 6) | (1 << 11) | (1 << 20);
    playing.position = {4.0f, 0.5f, -2.0f};
    playing.volume = 35.5f;
    playing.name = "AUTO-effect-0000002A";
    playing.fadeInRate = 0.5;
    playing.fadeOutRate = -1.0;
    playing.value = 0.75f;
    playing.running = 1;
    // The elapsed time of 2.0 lies between the start at 1.0 and the end at 3.5, so the record
    // describes a sound in the middle of its range.
    playing.start = 1.0;
    playing.end = 3.5;
    playing.elapsed = 2.0;
    // Handlers are found by position, so the names are put at 13 and 14 and the places before them
    // stay empty.
    playing.handlers[13] = "onPlayHandler";
    playing.handlers[14] = "onStopHandler";
    seeds.add(testsupport::writeSoundRecord(playing));
    // The damage is done to a copy with the other fields still valid, so a reader that refuses
    // this record does so for the name.
    seeds.add(testsupport::writeSoundRecord(testsupport::damaged(playing, testsupport::SoundRecordDamage::LongName)));
}

// An empty list, then one with three points.
void teleportSeeds(SeedFolder& seeds)
{
    TeleportPointList list;
    seeds.add(fuzzsupport::written([&](DataStream& s) { return list.write(s); }));
    for (float x : {2.0f, 6.5f, 12.0f}) {
        // The braces clear the fields not set below, so no leftover memory gets into the seed.
        TeleportPoint point{};
        point.time = x * 3.0;
        point.frame = Matrix43::identity();
        point.frame.translation() = {x, 0.5f, -x};
        point.distance = x;
        // The points at 2 and 6.5 are usable and the one at 12 is not, so the list holds both
        // cases, with the unusable one last.
        point.usable = x < 10.0f ? 1 : 0;
        list.points.push_back(point);
    }
    seeds.add(fuzzsupport::written([&](DataStream& s) { return list.write(s); }));
}

// Fills three corpora: trigger records, sets of trigger handles, and position controllers. Each
// has a default or empty form beside a filled one.
void triggerSeeds(SeedFolder& records, SeedFolder& sets, SeedFolder& controllers)
{
    using namespace packwriter;
    TriggerRecord door;
    door.name = "door";
    records.add(triggerRecord(door));
    TriggerRecord bench;
    bench.physicsTrigger = 0x2A;
    bench.enabled = 1;
    // The frame is twelve numbers, nine for the rotation and then the position, so this moves the
    // trigger along x.
    bench.frame[9] = 4.0f;
    bench.size = {1.0f, 1.0f, 1.0f};
    bench.inside = -1;
    bench.name = "^bench";
    records.add(triggerRecord(bench));
    TriggerRecord longest;
    // With 127 characters the name is as long as it can be with a closing zero in 128 bytes. The
    // light records use the same length for their longest valid name.
    longest.name.assign(127, 'n');
    records.add(triggerRecord(longest));
    sets.add(triggerSetRecord({}));
    // Handles of different sizes, the last of them using the top byte as well.
    sets.add(triggerSetRecord({0x11, 0x22, 0x0100000F}));
    PositionControllerRecord still;
    controllers.add(positionControllerRecord(still));
    PositionControllerRecord moved;
    moved.frame[9] = 5.0f;
    moved.limits = {1.5f, 0.5f, 0.25f};
    // The value is half of what the first stage holds, so the offset is on its way and not at
    // rest.
    moved.offset.value = {0.25f, -0.125f, 0.0f};
    moved.offset.stages[0].value = {0.5f, -0.25f, 0.0f};
    // A reserved word with a value that is easy to recognise, so that it can be seen to survive
    // reading and writing.
    moved.reserved[7] = 0xDEADBEEF;
    controllers.add(positionControllerRecord(moved));
}

// Single texture slots, empty and filled, followed by whole materials, first with defaults and
// then with four textures.
void materialSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    seeds.add(textureSlot(std::nullopt));
    seeds.add(textureSlot(textureNamed("rock", 1, 2, 3, 1)));
    MaterialRecord plain;
    seeds.add(materialRecord(plain));
    MaterialRecord full;
    full.type = 30;
    full.opacity = 0.5f;
    full.overlay = 1;
    // The first name carries a suffix after the hash sign, and the four slots use different
    // settings, so that slots mixed up on reading can be told apart.
    full.textures = {textureNamed("rock#h8x12"), textureNamed("lm"), textureNamed("sky", 1, 0, 0),
                     textureNamed("moss", 0, 2, 2)};
    seeds.add(materialRecord(full));
}

void fontSeeds(SeedFolder& seeds)
{
    packwriter::FontFile font;
    font.cellWidth = 16;
    font.lineHeight = 20;
    font.lineGap = 2;
    // Two glyphs of different width. The ranges below cover the blank alone and the letters A to Z
    // by their character codes.
    font.glyphs = {{0, 0.1f, 0, 0.1f, 8, 4, 0, 0}, {0.1f, 0.2f, 0, 0.1f, 10, 9, 1, 0}};
    font.ranges = {{32, 32, 0, 0}, {65, 90, 1, 0}};
    seeds.add(packwriter::fontFile(font));
    // The glyphs stay while the ranges go, so the second font has glyphs that no character leads
    // to.
    font.ranges.clear();
    seeds.add(packwriter::fontFile(font));
}

// One pose of every kind with every field set, and long point lists.
std::vector<packwriter::PoseSpec> seedPoses()
{
    using packwriter::PoseSpec;
    // Named fields must stand in the order in which PoseSpec declares them, and those left out
    // keep its defaults. What cannot be given that way, such as one limit of the camera, is set
    // afterwards.
    PoseSpec camera{.type = 3, .name = "cam", .minRange = 0.5f, .maxRange = 40.0f};
    camera.limits[0] = 1.0f;
    camera.pose2 = packwriter::identityMatrix();
    PoseSpec walker{.type = 2, .name = "walker#1", .size = {1, 2, 1}, .textureSet = 1, .model = "chr_walker",
                    .animation = "walk", .faceAnimation = "blink"};
    PoseSpec field{.type = 6, .name = "field"};
    // A hundred points each for the two poses that carry a list. The walker's run along x and the
    // field's along y, so the lists cannot be taken for each other.
    for (int i = 0; i < 100; ++i) {
        walker.points.push_back({static_cast<float>(i), 0.0f, 1.0f});
        field.points.push_back({1.0f, static_cast<float>(i), 0.0f});
    }
    // The eight poses cover the types 0 to 6, with type 6 once filled and once without points. The
    // start pose comes first, and waypointSeeds relies on the list having at least that one entry.
    return {PoseSpec{.type = 0, .name = "start"},
            PoseSpec{.type = 1, .name = "gate", .size = {0.5f, 0.35f, 0.5f}},
            walker,
            camera,
            PoseSpec{.type = 4, .name = "smoke", .resource = "fx_smoke"},
            PoseSpec{.type = 5, .name = "torch", .resource = "inn.lamp"},
            field,
            PoseSpec{.type = 6, .name = "empty"}};
}

// Writes each pose as a record and as a text, so a seed number means the same pose in both folders
// for the first eight.
void poseSeeds(SeedFolder& records, SeedFolder& texts)
{
    std::string all;
    for (const packwriter::PoseSpec& pose : seedPoses()) {
        records.add(packwriter::poseRecord(pose));
        texts.add(packwriter::poseText(pose));
        all += packwriter::poseText(pose);
    }
    // The last text repeats the whole list around a line that is no pose, so it has both names
    // that occur twice and a line the reader has to get past.
    texts.add(all + "\r\nstray line\r\n" + all);
}

void waypointSeeds(SeedFolder& seeds)
{
    // A copy of its own, because a damaged pose is inserted into it at the end. The seeds that
    // need the clean list are written before that.
    std::vector<packwriter::PoseSpec> poses = seedPoses();
    seeds.add(packwriter::waypointFile({}));
    seeds.add(packwriter::waypointFile(poses));
    // Out of name order with a duplicate: sorted and dropped on reading.
    std::vector<packwriter::PoseSpec> unsorted(poses.rbegin(), poses.rend());
    // The reversed list ends with the start pose, and this adds the same pose again, so the
    // duplicate stands next to its twin.
    unsorted.push_back(poses.front());
    seeds.add(packwriter::waypointFile(unsorted));
    // A camera whose matrix has no inverse among the others: refused alone.
    packwriter::PoseSpec flat{.type = 3, .name = "cam.flat"};
    // All twelve numbers become zero. Such a matrix maps the whole space to one point and so
    // cannot be inverted.
    flat.matrix = {};
    // Put in second place, so there are valid poses before and after it and the file shows whether
    // reading goes on behind the refused one.
    poses.insert(poses.begin() + 1, flat);
    seeds.add(packwriter::waypointFile(poses));
}

// Scene sky records: the start state, a hidden sky at night in the rain with
// moved clouds, one that was registered and pushed when saved, and damaged
// forms (a weather past 3, a light mode below 0, a NaN offset, a cut record).
void skyRecordSeeds(SeedFolder& files)
{
    using namespace packwriter;
    const SkyRecordSpec start;
    const SkyRecordSpec night{.cloudOffsetU = 12.5f, .cloudOffsetV = 1.25f, .flags = 0x8, .weather = 2, .lightMode = 3};
    // The helpers return changed copies of the record, so the list mixes valid and damaged forms
    // of one type. A weather of 4 and a light mode of -1 are the first values outside their
    // ranges, the hardest ones for a limit that is off by one.
    for (const SkyRecordSpec& spec :
         {start, night, SkyRecordSpec{.flags = 0x6, .weather = 1, .lightMode = 0}, skyRecordWithWeather(start, 4),
          skyRecordWithLightMode(night, -1), skyRecordWithNanOffset(night), skyRecordCut(night, 12)})
        files.add(skyRecord(spec));
}

// Scene light records: a box, a sphere and no bounds, a light saved while
// pushed with a light set, the longest name, and damaged forms (a name of 128,
// an unknown bounds type, a NaN, a cut record).
void lightRecordSeeds(SeedFolder& records)
{
    using namespace packwriter;
    // Three valid lights come first; the damaged ones are made from the box and the sphere, so
    // each differs from a valid record in one thing only.
    LightSaveSpec box;
    box.flags = 0x40110006;
    box.bounds = {.type = 0, .extents = {2.0f, 2.0f, 5.0f}, .radius = 6.0f};
    // Twelve numbers: a scale of 0.25 in two directions and 0.1 in the third, with an offset of
    // 0.5 that moves the middle of the first two to the middle of the texture.
    box.projection = {0.25f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 0.1f, 0.5f, 0.5f, 0.0f};
    LightSaveSpec sphere;
    sphere.flags = 0x70128006;
    sphere.bounds = {.type = 1, .radius = 4.0f};
    sphere.lightSet = "default";
    LightSaveSpec longest;
    // The longest name that is still accepted, 127 characters. Its counterpart in the list below
    // has 128, one more than fits.
    longest.name = std::string(127, 'l');
    for (const LightSaveSpec& spec : {box, sphere, longest, lightSaveWithNameLength(sphere, 128),
                                      lightSaveWithBoundsType(box, 7), lightSaveWithNan(sphere),
                                      lightSaveCut(box, 40)})
        records.add(lightSaveRecord(spec));
}

// Scene shadows records: the example as a read leaves it, an empty record, and
// damaged forms (a NaN, casters out of order and repeated, a light repeated,
// counts past the bytes, a cut record).
// The scene records of an empty scene, of one with a camera, a timer, dynamic
// waypoints, handle lists and a named blender list, and of the same with its
// waypoints out of order.
void sceneRecordSeeds(SeedFolder& records)
{
    Scene scene("seed_scene");
    // Writes the scene as it is at the time of the call, so the three seeds follow the changes
    // made between them.
    const auto record = [&] { return fuzzsupport::written([&](DataStream& s) { return scene.write(s); }); };
    records.add(record());
    // The scene owns the camera, and the camera points back at the scene. The index set in the
    // next line refers to the place it takes in this list.
    scene.cameras.push_back(std::make_unique<CameraCore>(&scene, "overview"));
    scene.currentCamera = 0;
    scene.timers()->create("bell", 2.5f, "ring");
    scene.soundArea = "cellar";
    // The fifth letter of the name decides the sign: aim_a gets z = 3 and aim_b z = -3. The two
    // positions differ, so a swap of the waypoints can be seen in the record.
    for (const char* name : {"aim_a", "aim_b"})
        scene.getOrCreateDynamicWaypoint(name)->matrix.translation() = {1.0f, 2.0f, name[4] == 'a' ? 3.0f : -3.0f};
    NamedBlenderList blenders;
    blenders.value = 7;
    NamedBlender blender;
    blender.name = "door_fade";
    blender.blender.high = 1.0f;
    blenders.records = {blender};
    scene.namedBlenders.push_back(blenders);
    // Bare numbers for which this function makes no models. They are cleared again before the
    // scene is destroyed, so that its end does not come across handles without objects.
    scene.list(Scene::List::Models).items = {5, 6};
    records.add(record());
    // Swaps the two entries behind the back of the function that created them, which gives a
    // record the scene itself would not write.
    std::swap(scene.dynamicWaypoints[0], scene.dynamicWaypoints[1]);
    records.add(record());
    scene.list(Scene::List::Models).items.clear();
    scene.timers()->deleteAll();
}

// Writes eight records: the example, an empty one, and six damaged forms. Four of those are edits
// of the example made here and two come from helpers of the writer.
void sceneShadowsSeeds(SeedFolder& records)
{
    using namespace packwriter;
    // The edits below need at least two casters in the example, and two projections in the first
    // of them.
    const ShadowsSpec example = shadowsExample();
    ShadowsSpec swapped = example;
    std::swap(swapped.casters[0], swapped.casters[1]);
    ShadowsSpec repeated = example;
    // Gives two casters the same handle but leaves them otherwise different, so this is a repeated
    // key and not a repeated record.
    repeated.casters[1].handle = repeated.casters[0].handle;
    ShadowsSpec lightTwice = example;
    lightTwice.casters[0].projections[1].light = lightTwice.casters[0].projections[0].light;
    ShadowsSpec tooMany = example;
    // The count claims a million casters while the bytes hold only those of the example. A reader
    // has to compare the count with the bytes left before it makes room.
    tooMany.storedCasterCount = 1000000;
    for (const ShadowsSpec& spec : {example, ShadowsSpec{}, shadowsWithNan(example), swapped, repeated, lightTwice,
                                    tooMany, shadowsCut(example, 30)})
        records.add(shadowsRecord(spec));
}

void skySeeds(SeedFolder& files, SeedFolder& texts)
{
    packwriter::SkySpec sky;
    files.add(packwriter::skyFile(sky));
    // Fills the 16 places of four weathers and four light modes. The record depends on the mode
    // only, so the four weathers of one mode start out equal. Note that the weather is the first
    // argument of at and the mode the second.
    for (int mode = 0; mode < 4; ++mode) {
        for (int weather = 0; weather < 4; ++weather)
            sky.at(weather, mode) = packwriter::skyDaytimeRecord(mode);
    }
    // One number in a single record is changed, which makes that weather differ from the others of
    // its mode and shows whether the two indices are swapped on reading.
    sky.at(2, 3)[16] = 0.05f;
    files.add(packwriter::skyFile(sky));
    texts.add(packwriter::skyTextOf(sky));
    // Text as someone might type it: names in mixed case, a number that starts with its point,
    // commas with and without blanks, and a negative value. The sky is also incomplete, with two
    // sections in place of 16.
    texts.add(packwriter::skyText({{"DAY", "Clear", {"SKYCOLOR 255, 0, 0", "fogtime 10", "skyfog .5"}},
                                   {"evening", "fog", {"depth 1, 2, 3, 4", "bloom -1,2,3"}}}));
}

// Rain maps: a default header, one at 12 samples per unit, damaged ones (13
// samples, a long name, a NaN); height maps of a slope with a hole, with a
// scratch block, and damaged (a block past the heights, wrong counts, cut).
void rainSeeds(SeedFolder& headers, SeedFolder& maps)
{
    using namespace packwriter;
    // The header the others are copied from, so each of them differs in one setting. Five headers
    // are written, two valid ones and three damaged.
    RainHeaderSpec header;
    header.name = "town";
    headers.add(rainHeaderFile(header));
    RainHeaderSpec fine = header;
    fine.settings.samplesPerUnit = 12;
    headers.add(rainHeaderFile(fine));
    RainHeaderSpec tooFine = header;
    tooFine.settings.samplesPerUnit = 13;
    RainHeaderSpec longName = header;
    longName.name = std::string(128, 'r');
    RainHeaderSpec nan = header;
    nan.settings.streakFall = std::numeric_limits<float>::quiet_NaN();
    for (const RainHeaderSpec& spec : {tooFine, longName, nan})
        headers.add(rainHeaderFile(spec));

    // The heights follow a formula: 0.5 * x - z, and -1000 for x below -3, which is the hole. At x
    // = -2 and z = 1 that gives -2. The map starts at x = -5, so the hole lies along its first
    // edge.
    RainDataSpec slope = rainDataFromFunction(2, {-5.0f, 0.0f, 5.0f}, 2, 2, [](float x, float z) {
        return x < -3.0f ? -1000.0f : 0.5f * x - z;
    });
    maps.add(rainDataFile(slope));
    RainDataSpec scratch = slope;
    // Adds four heights at the end, which is one block at two samples per unit each way.
    scratch.heights.insert(scratch.heights.end(), 4, -32000);
    maps.add(rainDataFile(scratch));
    RainDataSpec pastHeights = slope;
    // Takes away the last four heights and leaves the rest as it was, so a block that used them
    // now points past the end.
    pastHeights.heights.resize(pastHeights.heights.size() - 4);
    RainDataSpec wrongCount = slope;
    wrongCount.validSamplesCount = 3;
    RainDataSpec cut = slope;
    // The record is whole here and is cut when the file is written, so its counts still speak of
    // the full length.
    cut.cut = 60;
    for (const RainDataSpec& spec : {pastHeights, wrongCount, cut})
        maps.add(rainDataFile(spec));
}

// Light sets: ".ls" files in each block form, a NaN and a cut one; source texts
// whole, partial and with the text's quirks; a scene's choices with a trigger
// entry, a camera entry and damaged forms (a name over 127, a wrong count, a
// box that is not finite).
void lightSetSeeds(SeedFolder& files, SeedFolder& texts, SeedFolder& choices)
{
    using namespace packwriter;
    // The set that the files and the first text are made from. Its values differ from the defaults
    // in a few places, so that a file read back can be told from a default one.
    LightSetSpec set;
    set.name = "cellar";
    set.exterior.ambient = {0.2f, 0.3f, 0.4f};
    set.shadowPower = 2.5f;
    for (BlockMode mode : {BlockMode::Zlib, BlockMode::Stored, BlockMode::Raw})
        files.add(lightSetFile({.set = set, .mode = mode}));
    LightSetSpec nan = set;
    nan.interior.env[1] = std::numeric_limits<float>::quiet_NaN();
    files.add(lightSetFile({.set = nan}));
    // The cut applies to the record inside the file, so the block around it is still well formed
    // and the error shows only when the record is read.
    files.add(lightSetFile({.set = set, .cutRecord = 300}));
    texts.add(lightSetText(lightSetTextSections(set)));
    // A text with two of the possible sections. It has a value above 1, a negative one, a decimal
    // comma and a number with two points, each of which the text reader has to make something of.
    texts.add(lightSetText({{"INTERIOR", {"Ambient 255 -128 0,5", "main 1.2.3"}}, {"shadow", {"power 3"}}}));

    SceneLightSetsSpec spec;
    spec.defaults = {"default", "lsdefaultsprite", "", "night"};
    // Two areas, one tied to a light set by an empty first choice and an ordinary box, the other
    // with the far box and a single choice. The damaged copies below change the first or the
    // second of them by index.
    spec.areas.push_back({{"", "default", "", ""}, "cellar", pvsBox({1.0f, 0.0f, 0.0f}, {2.0f, 2.0f, 2.0f})});
    spec.areas.push_back({{"selection_default", "", "", ""}, "crane", farLightSetBox()});
    choices.add(sceneLightSets(spec));
    choices.add(sceneLightSets({}));
    SceneLightSetsSpec damaged = spec;
    damaged.areas[0].name = std::string(128, 'n');
    choices.add(sceneLightSets(damaged));
    // The copy is taken afresh before each kind of damage, so the faults do not add up and each
    // seed has exactly one.
    damaged = spec;
    // The record claims three areas while two are written, so a reader that trusts the count would
    // run on into the bytes behind them.
    damaged.countOverride = 3;
    choices.add(sceneLightSets(damaged));
    damaged = spec;
    damaged.areas[1].box.extents[2] = std::numeric_limits<float>::infinity();
    choices.add(sceneLightSets(damaged));
}

// Fills the effect corpus with an empty effect, one of two layers and one of a single layer, and
// the record corpus with saved particles in three states.
void particleSeeds(SeedFolder& effects, SeedFolder& records)
{
    using namespace packwriter;
    effects.add(particleEffectFile({}));
    ParticleLayerSpec sparks;
    sparks.emitShape = 1;
    sparks.outerRadius = 1.5f;
    sparks.stretch = 1;
    sparks.material.textures[0] = textureNamed("fx_spark");
    sparks.patches = {{4200, Bytes(16, 0xFF)}};
    ParticleEffectSpec fire;
    fire.name = "fire";
    fire.sound = "fire_loop";
    fire.layers = {sparks, ParticleLayerSpec{}};
    effects.add(particleEffectFile(fire));
    fire.kind = 0;
    // Follows the change of kind: the effect is cut down to its first layer, the one with the
    // texture and the patch, and the default layer goes.
    fire.layers.resize(1);
    effects.add(particleEffectFile(fire));

    ParticlePointSpec young;
    young.age = 0.25f;
    young.velocity = {0.0f, 2.0f, 0.0f};
    young.keyA = 24;
    young.keyB = 25;
    // Copies the young point, so the two share velocity and keys and differ in age and in the
    // frame rate, which is negative here.
    ParticlePointSpec old = young;
    old.age = 0.95f;
    old.frameRate = -7.0f;
    ParticleSaveSpec particle;
    particle.layers.resize(2);
    particle.layers[0].points = {young, old};
    // Has to agree with the number of points given in the line above; the writer takes both from
    // the record.
    particle.layers[0].liveCount = 2;
    // The inverse of the period in the next line. The two are stored side by side and must be
    // changed together: a period of 2 would need 0.5 here.
    particle.layers[0].invPeriod = 1.0;
    particle.layers[0].period = 1.0;
    particle.layers[0].phase = 0.5;
    particle.layers[1].index = 1;
    particle.layers[1].points = {old};
    records.add(particleSave(particle));
    // The changes add up: the second record is the first with one more flag and a new position
    // along x. The last one is the writer's default.
    particle.flags |= 0x8000000;
    particle.matrix[9] = 4.0f;
    records.add(particleSave(particle));
    records.add(particleSave({}));
}

void spriteDataSeeds(SeedFolder& files)
{
    using namespace packwriter;
    SpriteRecord backdrop;
    // Three elements, one partly outside the picture with a negative position and a width larger
    // than the background's.
    backdrop.elements = {{"background", "hall_bg", 0, 0, 640, 480, 1.0f, 0},
                         {"door", "hall_door", 120, 80, 64, 128, 0.5f, 0x3},
                         {"bg-sky", "sky", -10, -20, 700, 100, 2.0f, 0x1}};
    files.add(spriteFile(backdrop));
    files.add(spriteFile({}));
    // Copied from the sound record again for each kind of damage: a name of 128 characters, a
    // count that is one too high, and a kind of 0.
    SpriteRecord damaged = backdrop;
    damaged.elements[1].id = std::string(128, 'd');
    files.add(spriteFile(damaged));
    damaged = backdrop;
    // One more than the three elements that follow, so a reader that believes it finds the end of
    // the file instead of an element.
    damaged.elementCount = 4;
    files.add(spriteFile(damaged));
    damaged = backdrop;
    damaged.kind = 0;
    files.add(spriteFile(damaged));
}

void spriteRecordSeeds(SeedFolder& records)
{
    using namespace packwriter;
    SpriteSave hall;
    hall.name = "hall";
    hall.hiddenObjects = {0x01000012, 5};
    hall.hiddenParticles = {9};
    hall.matrix[9] = 4.0f;
    hall.flags = 0x2;
    // The element in the middle has no texture, so the reader has to cope with an absent slot
    // between two that are present.
    hall.elements = {{0x5, 0, textureNamed("hall_bg", 0, 0, 0, 1)},
                     {0x0, 1, std::nullopt},
                     {0x1, 2, textureNamed("hall_open", 0, 0, 0, 1)}};
    records.add(spriteSave(hall));
    records.add(spriteSave({}));
    SpriteSave pushed = hall;
    pushed.flags |= 0x2000;
    pushed.elements[0].flags |= 0x2;
    // Far beyond the three elements of the sprite, so the index has to be checked before it is
    // used. The record also has further flags on the sprite and its first element.
    pushed.elements[1].index = 40;
    records.add(spriteSave(pushed));
}

void animationSeeds(SeedFolder& animations, SeedFolder& sequences)
{
    packwriter::AnimationFile file;
    // The frames count from 0, so the arm track ends at 25, the last of the 26. The root track
    // covers only the frames 3 to 20.
    file.frameCount = 26;
    file.flags = 1;
    packwriter::AnimTrack arm;
    arm.name = "arm";
    arm.lastFrame = 25;
    // Adds the keys to the file and returns what the track needs to find them again. The call must
    // therefore be made on the same file object that is written below; a track moved to another
    // file would point at the wrong keys.
    arm.rotation[3] = appendChannel(file, {1.0f, 0.9f, 0.8f}, 2);
    arm.translation[0] = appendChannel(file, {0.5f});
    packwriter::AnimTrack root;
    root.name = "root";
    root.firstFrame = 3;
    root.lastFrame = 20;
    root.scale[1] = appendChannel(file, {2.0f, 1.0f});
    file.tracks = {arm, root};
    file.extraRecords = {packwriter::Bytes(176, 1)};
    file.events = {{"step", 2, 30}, {"hit", -1, 4}};
    file.particles = {packwriter::toBytes("spark")};
    file.attachments = {packwriter::Bytes(444, 2)};
    animations.add(packwriter::animationFile(file));
    animations.add(packwriter::animationFile(packwriter::AnimationFile{}));
    // Event text and not an animation file: a line from the tool, one of two frames with another
    // line end, and one whose range is not written with two points.
    animations.add(packwriter::toBytes(packwriter::eventsLine(10, 20, "step") + "1..2 fs_left\r\n3.4 x\n"));

    // The second element gives only its first two fields and takes the defaults for the rest. The
    // other seed is a sequence without elements.
    sequences.add(packwriter::sequenceRecord(1, {{0x2a, "walk", 1.0, 0.5, 0.25, 2, 1, 0.7}, {0x40, "run"}}));
    sequences.add(packwriter::sequenceRecord(0, {}));
}

void trackerMapSeeds(SeedFolder& maps)
{
    // One name contains a blank, so a name cannot be taken to end there. The second file has no
    // entries.
    maps.add(packwriter::animationMapFile({{"bip01 head", {0, 0, 0, 1, 1}}, {"root", {1, 1, 1, 0, 0.5f}}}));
    maps.add(packwriter::animationMapFile({}));
}

// Lip-sync lines of one and of several keys, and their source texts with and
// without a sample rate.
void lipSeeds(SeedFolder& lines, SeedFolder& sources)
{
    // Cleared by the braces, so the channels other than 0 and 5 are zero. One of the two is
    // negative, which a key may be.
    packwriter::LipKey open{};
    open[0] = 1.0f;
    open[5] = -0.5f;
    // Three keys, with one of zeros between two equal ones, so the line opens, closes and opens
    // again. The second file has a single key and so nothing to blend with.
    lines.add(packwriter::lipFile(packwriter::lipLine(2.0, {open, {}, open})));
    lines.add(packwriter::lipFile(packwriter::lipLine(0.5, {open})));
    packwriter::TrkText trk;
    trk.channels = {"A", "breath", "MBP"};
    // Each row has one value for each of the three channels; a row and the channel list must be
    // changed together.
    trk.rows = {{0.5f, 1.0f, 0.25f}, {1.0f, 0.0f, -0.5f}};
    sources.add(packwriter::trkText(trk));
    // Set only after the first text was written, so that one has no rate. The rate is the quotient
    // of the two, here 25.
    trk.numerator = 100;
    trk.denominator = 4;
    sources.add(packwriter::trkText(trk));
}

// Rules on every channel (the unevaluated ones too), and a file without rules.
void animRulesSeeds(SeedFolder& rules)
{
    packwriter::AnimRulesSpec spec;
    spec.name = "man";
    packwriter::SequenceElement walk;
    // The name ends in a star and so stands for a group of sequences. The same element is used
    // twice in the first rule and once in others.
    walk.name = "walk_*";
    walk.duration = 0.96;
    // The first rule asks for single bits in each mask and the second has all bits set, so the
    // second accepts whatever the first does not.
    spec.channels[0] = {{{0x2, 0x4, 0x2, 0x1, 0x2}, 0x1, {walk, walk}, {}},
                        {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 0, {walk}, {}}};
    spec.channels[1] = {{{0x7, 0x7F, 0x1FF, 0x7FFFF, 0x7}, 0x2, {}, {}}};
    spec.channels[3] = {{{0x7, 0x7F, 0x1FF, 0x100, 0x7}, 0, {walk}, {}}};
    // A copy of the rules of channel 1, so these two channels are equal, while channel 2 is left
    // without rules.
    spec.channels[4] = spec.channels[1];
    rules.add(packwriter::animationRulesFile(spec));
    rules.add(packwriter::animationRulesFile({}));
}

// A saved target of every kind, and the record without a target.
void controllerTargetSeeds(SeedFolder& targets)
{
    // Seven seeds for the types 0 to 6, and the seed number is the type. In contrast to the move
    // commands of controllerSeeds, type 0 is included here.
    for (int32_t type = 0; type < 7; ++type) {
        packwriter::ControllerTargetSpec spec;
        spec.type = type;
        spec.name = type == 1 ? "{door}" : "route";
        spec.action = 1;
        spec.handle = 0x00010002u;
        targets.add(packwriter::controllerTargetRecord(spec));
    }
}

// A stack record as the engine writes it: the schedule, the stack blender, the
// repeat, and two instances, the second with an empty name.
void animationStackSeeds(SeedFolder& stacks)
{
    // The blender is written once by the engine's own code and its bytes are used twice below, for
    // the stack and for the first instance, so both have the form the engine reads.
    MemoryStream blender;
    BlenderHeader fade;
    fade.setStart(0.5, 1.0);
    fade.run();
    fade.write(blender);
    packwriter::ByteWriter out;
    out.u64(0).bytes(std::span<const uint8_t>(blender.data(), static_cast<std::size_t>(blender.size())));
    out.i32(0).bytes(packwriter::sequenceRecord(1, {{0x2a, "walk", 1.0, 0.5, 0.25, 2, 1, 0.7}}));
    // An instance half way through 25 frames: positions, direction, speed, last
    // frame, padding, frame step, frames and fraction.
    const auto f64 = [&out](double value) {
        // Copies the bits of the number instead of converting it, so the writer's 64-bit integer
        // method stores the double unchanged.
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        out.u64(bits);
    };
    out.i32(2).string16("walk");
    // The first position counts in frames, 12 of 25, and the second in steps, 12 of 24, which is
    // why 0.48 and 0.5 stand for the same moment.
    f64(0.48);
    f64(0.5);
    // Direction and speed are both 1 and the last frame is 24. The zero after it fills up 8 bytes,
    // so the double that follows starts at a multiple of 8 from the first position.
    out.f32(1.0f).f32(1.0f).i32(24).i32(0);
    f64(1.0 / 24.0);
    // Position 0.5 over 24 steps falls exactly on frame 12, so the two frames to blend are 12 and
    // 13 and the fraction written next is 0. These numbers have to be changed together.
    out.i32(12).i32(13);
    f64(0.0);
    out.bytes(std::span<const uint8_t>(blender.data(), static_cast<std::size_t>(blender.size())));
    out.i32(0).u32(0x401).u64(5).u8(1).u8(0).u8(0).u8(0);
    // Writes 26 words that are each the bit pattern of the float 1.0. The sum keeps the groups of
    // fields apart that the words belong to.
    for (int i = 0; i < 3 + 2 + 20 + 1; ++i)
        out.u32(0x3f800000);
    // The length of the second instance's name. It is zero and the record ends here, so nothing
    // follows for an instance without a name.
    out.u16(0);
    stacks.add(out.take());
}

// Physics scene records: empty, then with its running flags, handles and
// surface entries made in a layer scene; physics trigger records.
void physicsRecordSeeds(SeedFolder& scenes, SeedFolder& triggers)
{
    // The scene is shared within the process and not made here, so what is put into it below has
    // to be taken out again before the function ends.
    PhysicsScene& scene = *fuzzsupport::PhysicsRecords::instance().scene;
    const auto sceneSeed = [&] { scenes.add(fuzzsupport::written([&](DataStream& s) { return scene.write(s); })); };
    // Written before the scene is initialized, so the first seed is the record of a scene that has
    // not been started.
    sceneSeed();
    SeedFolder::failed = SeedFolder::failed || !scene.initialize(true, false);
    // Asking for the index is what makes the surface entries. The second call gives no surface
    // name, so the table also gets an entry for that case.
    scene.materialIndex("stone", "floor", "fuzz");
    scene.materialIndex("", "floor", "fuzz");
    scene.flags = PhysicsScene::RestoredBit | PhysicsScene::SteppedBit;
    scene.accumulator = 0.0071;
    // A number that no model made here stands behind, and the same goes for the trigger below.
    // They are in the lists only to be written.
    scene.models.append(0x01000003);
    scene.triggers.append(4);
    sceneSeed();
    PhysicsTrigger trigger(&scene, &scene);
    triggers.add(fuzzsupport::written([&](DataStream& s) { return trigger.write(s); }));
    // The made-up handles are removed before the scene is released, so the release finds no
    // entries without an object. The core that the scene belongs to is released last.
    scene.models.items.clear();
    scene.triggers.items.clear();
    scene.release();
    fuzzsupport::PhysicsRecords::instance().core.release();
}

void pvsSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    PvsSpec spec;
    // Each area lists portal 0, and the portal names the areas 0 and 1 as its sides. The indices
    // have to agree in both directions; the door also stands at x = 10, half way between the
    // centres at 0 and 20.
    spec.areas = {{.name = "hall", .boxes = {pvsBox({0, 0, 0}, {5, 5, 5})}, .portals = {0}},
                  {.name = "yard", .boxes = {pvsBox({20, 0, 0}, {5, 5, 5})}, .portals = {0},
                   .excluded = {{-1, "statue"}}, .hidden = {{2, "ghost"}}}};
    spec.portals = {{.name = "door", .box = pvsBox({10, 0, 0}, {1, 3, 3}), .side0 = 0, .values0 = {4}, .side1 = 1,
                     .linkedIndex = 0, .linkedName = "gate", .words = {1, 2, 3}, .excludedAreas = {1},
                     .excludedPortals = {0}}};
    seeds.add(pvsSaveData({}, {}));
    seeds.add(pvsSaveData(spec, {}));
    // Three entries with the middle one absent, so the reader has to keep the places of the
    // others. The first entry has a portal list and a hidden area, the last only its handle.
    seeds.add(pvsSaveData(spec, {PvsEntrySpec{.handle = 3, .elements = {{{0, 1}, 1}, {{}, 0}}, .hideAreas = {1}},
                                 std::nullopt, PvsEntrySpec{.handle = 7}}));
}

// Writes two lights: one of the default kind with a bone, flags, light sets and its first texture
// slot, and one of kind 1 with a name and only its second slot.
void lightSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    LightRecord point;
    point.name = "shadow_lamp";
    point.bone = "head";
    point.flags = 0x13;
    point.lightSets = {"a", "", "c", "d"};
    point.textures[0] = textureNamed("glow");
    seeds.add(lightRecord(point));
    LightRecord direct;
    direct.kind = 1;
    direct.name = "fill_sun";
    direct.textures[1] = textureNamed("mask");
    seeds.add(lightRecord(direct));
}

// A header length, the header and the data of a model.
void modelSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    // Joins the two parts into one input. The length in front tells the target where the header
    // ends and the data begins, so it is taken from the finished header.
    const auto file = [](const ModelRecord& model) {
        const Bytes header = modelHeader(model);
        ByteWriter out;
        out.u32(static_cast<uint32_t>(header.size())).bytes(header).bytes(modelData(model));
        return out.take();
    };
    ModelRecord model;
    model.properties.lightRules = {"dawn", "", "", "night"};
    model.properties.rules = {{"idle", {{"stand", 3, 1.0f}}}};
    LightRecord lamp;
    lamp.name = "lamp";
    model.lights = {lamp};
    model.particles.push_back({"smoke", "fx", "head"});
    ElementRecord element;
    element.name = "door_hide";
    element.flags = 0x2 | 0x4 | 0x8;
    // A reference into the element, so what is added below goes straight into its first level of
    // detail. The element is copied into the model only after the mesh is complete; later changes
    // through this name would not reach the model.
    MeshRecord& mesh = element.lods[0];
    std::vector<StreamVertex> vertices(3);
    vertices[1].position = {1, 0, 0};
    vertices[2].position = {0, 1, 0};
    // Gives the mesh one stream, one range and three indices for each format, so a single model
    // covers three vertex layouts.
    for (uint32_t format : {0u, 5u, 47u}) {
        RangeRecord range;
        // The number of streams before this round's stream is added, which is the index that
        // stream will get. The same goes for the start index, which becomes 0, 3 and 6. Both must
        // be read before the lists grow.
        range.stream = static_cast<uint32_t>(mesh.streams.size());
        range.vertexCount = 3;
        range.startIndex = static_cast<uint32_t>(mesh.indices.size());
        range.indexCount = 3;
        range.triangleCount = 1;
        range.material.textures[0] = textureNamed("rock");
        mesh.ranges.push_back(range);
        mesh.streams.push_back(meshStream(format, vertices));
        // The indices count from the start of the range's own stream and so are 0 to 2 in each
        // round.
        mesh.indices.insert(mesh.indices.end(), {0, 1, 2});
    }
    mesh.bones = {{"root", 1}, {"arm", 2}};
    mesh.morphPoses.resize(1);
    mesh.clothRecords.resize(2);
    model.elements.push_back(element);
    model.headerActions = {{"open", identityMatrix(), {1, 1, 1}, {0, 0, 0}, "hinge"}};
    // The header and the data both carry the list of actions, and here they are the same.
    model.dataActions = model.headerActions;
    seeds.add(file(model));
    seeds.add(file(ModelRecord{}));
}

// Writes a scene that has nothing but a name and one with models, a sprite, two kinds of light,
// the poses of seedPoses and an area.
void sceneDataSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    seeds.add(sceneDataFile({.name = "empty"}));
    SceneDataSpec scene{.name = "inn"};
    ModelPlacementSpec table{.instance = "table01", .model = "table"};
    table.properties.lightRules = {"dawn", "", "", "night"};
    table.properties.rules = {{"idle", {{"stand", 1, 1.0f}}}};
    scene.models = {table};
    scene.sprites = {{.instance = "inn", .sprite = "inn_sprite"}};
    LightRecord lamp;
    lamp.name = "lamp";
    LightRecord sun;
    sun.kind = 1;
    sun.name = "sun";
    scene.lights = {lamp, sun};
    // The same eight poses as in the pose corpora, so the scene reader meets each pose type as
    // well.
    scene.poses = seedPoses();
    scene.areas.areas = {{.name = "hall", .boxes = {pvsBox({0, 0, 0}, {5, 5, 5})}}};
    seeds.add(sceneDataFile(scene));
}

// Physics model records: none of its parts, then a controller model's two
// records and a joint.
void physicsModelRecordSeeds(SeedFolder& models)
{
    packwriter::PhysicsModelSave save;
    models.add(packwriter::physicsModelSave(save));
    save.scale = {2, 3, 4};
    save.scene = 5;
    save.owner = 0x01000007;
    // Bits 10 and 3, together 0x408.
    save.flags = (1u << 10) | (1u << 3);
    save.selected = 0;
    // The first record has a matrix without rotation, placed at (5, 6, 7); the second has none
    // set. The selected index of 0 refers to the first.
    save.records = {{0x301, {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7}}, {0x1000100, {}}};
    save.joints = 1;
    models.add(packwriter::physicsModelSave(save));
}

// Saved models: a bare one, then one with something in every field; their
// element records and action items on their own.
void modelRecordSeeds(SeedFolder& records, SeedFolder& elements, SeedFolder& items)
{
    // Grows one saved model step by step: written bare, then filled, then with a voice. The
    // element and action item corpora are made from its lists afterwards, so they hold the same
    // records that sit inside the model.
    packwriter::ModelSave save;
    records.add(packwriter::modelSave(save));
    save.name = "chest_07";
    // A quarter turn about the y axis followed by the position (5, 6, 7). The turn makes a reader
    // that mixes up rows and columns give a different result, which the identity would not.
    save.world = {0, 0, -1, 0, 1, 0, 1, 0, 0, 5, 6, 7};
    save.scale = {2, 3, 4};
    save.physicsModel = 0x02000009;
    save.reserved = "kept";
    save.pvsIndex = 3;
    save.flags = 0xC0000016u;
    save.flags2 = 0x18u;
    save.properties.textureSet = 4;
    save.properties.lightRules = {"dawn", "", "", "night"};
    save.properties.rules = {{"idle", {{"stand", 1, 1.0f}}}};
    save.elements = {{0x04000004u, 1}, {0, 2}};
    save.lights = {0x01000011, 0x01000012};
    save.particles = {0x01000013};
    save.actionItems = {{1, 10.0f, 1.0f, 2.0f, 300.0f, 16.0f}, {}};
    save.lightSet = "night";
    records.add(packwriter::modelSave(save));
    // A model speaking a line one second in.
    save.voiceTag = packwriter::VoiceTag;
    // The voice is a record of its own placed in the model, and the tag above announces it. Tag
    // and bytes have to be set together, as they are cleared together below.
    save.voice = packwriter::morphPlayerSave("hello", 0x2, -1.0);
    records.add(packwriter::modelSave(save));
    save.voiceTag = packwriter::NoVoiceTag;
    save.voice.clear();
    // Two elements, the second with an empty handle. The item corpus below gets the empty list
    // first and then the two items of the model.
    for (const packwriter::ElementSave& element : save.elements)
        elements.add(packwriter::elementSave(element));
    items.add(packwriter::actionItemsSave({}));
    items.add(packwriter::actionItemsSave(save.actionItems));
}

// A command with every modifier: flags, hold, shakes, time, links, rotation, zoom.
packwriter::CameraCommandSpec movingCommand()
{
    // Shared by the camera stack and by the dissolving item of the saved camera, so a change here
    // alters both corpora. Named fields must keep the order of their declaration.
    return {.flags = 0x3DD, .word = "gate_cam", .hold = 3.0f, .effectFlags = 5,
            .effect = {{0.3f, 1.0f}, {0.0f, 0.0f}, {0.1f, 2.0f}}, .time = 2.0f, .coefficient = 1.5f,
            .cut = 1, .target = {"hero", "bip01 head", 0.0f}, .centre = {"", "", 0.02f},
            .rotation = {0.5f, -0.2f}, .twist = 0.1f, .zoom = 2.0f, .fov = 0.5f, .pan = {0.1f, 0.2f}};
}

packwriter::CameraPvsSpec cameraPvsStates()
{
    // Three areas and two portals, the second portal with an entry in its list. The camera stands
    // in area 0, which is the index of the first area here.
    return {.allVisible = 0, .valid = 1, .areas = {{1, {}}, {0, {}}, {1, {}}}, .portals = {{1, {}}, {1, {0}}},
            .cameraAreas = {0}};
}

// Stacks of no, one and two commands, with the long command in front of the plain one, and
// visibility states both empty and filled.
void cameraSeeds(SeedFolder& stacks, SeedFolder& states)
{
    using namespace packwriter;
    CameraCommandSpec still{.word = "current"};
    stacks.add(cameraStackData({}));
    stacks.add(cameraStackData({still}));
    stacks.add(cameraStackData({movingCommand(), still}));
    states.add(cameraPvsData({}));
    states.add(cameraPvsData(cameraPvsStates()));
}

// Whole saved cameras: a new one, and one in a sequence cut mid-dissolve with
// an automatic camera that has chosen its poses and visibility states.
void cameraRecordSeeds(SeedFolder& records)
{
    using namespace packwriter;
    records.add(cameraRecord({}));
    // Starts from the defaults that the first seed is written from, and sets the values a camera
    // has while it is busy.
    CameraRecordSpec busy;
    busy.matrix[9] = 4.0f;
    busy.effect = 1;
    busy.pendingActionItem = 0x01000002;
    busy.nearBox = pvsBox({0.0f, 0.0f, -1.5f}, {0.3f, 0.3f, 0.9f});
    busy.frustum.localNormals[0] = {0.0f, 0.0f, -1.0f};
    busy.frustum.worldNormals[0] = {0.0f, 0.0f, -1.0f};
    // The dissolve below is running and half done at 0.5, so the record has to restore a change
    // under way and not its beginning or its end.
    CameraItemSpec dissolving{.active = 1, .dissolveItem = "camera_blend", .command = movingCommand()};
    dissolving.dissolve.running = 1;
    dissolving.dissolve.value = 0.5f;
    dissolving.dissolve.fadeInRate = 2.0;
    dissolving.envelope.running = 1;
    dissolving.envelope.end = 3.0;
    dissolving.lookAt = 1;
    // Two items, the one dissolving and a plain one that follows the current camera. The second
    // gives only its command and keeps the defaults elsewhere.
    busy.blender.items = {dissolving, {.command = {.word = "current"}}};
    busy.autoCamera.flags = 0x22;
    busy.autoCamera.groupName = "hall";
    busy.autoCamera.candidateGroup = "yard";
    // Two smoothers with different numbers of stages, two and one, so the number of stages has to
    // be read for each of them.
    busy.autoCamera.look.stages = {{0.5f, {1.0f, 2.0f, 3.0f}, 0.0}, {0.7f, {1.0f, 2.0f, 3.0f}, 0.0}};
    busy.autoCamera.flyer.stages = {{0.2f, {}, 0.0}};
    busy.autoCamera.index = 2;
    busy.autoCamera.kind = 1;
    busy.autoCamera.chosenA.limits[0] = 1.0f;
    busy.pvs = cameraPvsStates();
    busy.source = 5;
    busy.lastModeSource = 5;
    records.add(cameraRecord(busy));
    // An automatic camera mid-flight: a flyer placed and moving, its three
    // smoothers part way, the camera taking its matrix from it.
    CameraRecordSpec flying;
    flying.autoCamera.flags = 0x38;
    flying.autoCamera.groupName = "2d>roof";
    flying.autoCamera.candidateGroup = "2d>roof";
    // Each smoother's value equals the vector of its last stage, here (1, 1.5, 0.5), with the
    // earlier stages running ahead of it. The position and the flyer below are built the same way,
    // so the three describe one movement.
    flying.autoCamera.look = {.value = {1.0f, 1.5f, 0.5f},
                              .stages = {{0.9f, {1.2f, 1.5f, 0.5f}, 1.5}, {1.0f, {1.1f, 1.5f, 0.5f}, 1.4},
                                         {1.1f, {1.0f, 1.5f, 0.5f}, 1.3}}};
    flying.autoCamera.position = {.value = {-0.4f, 2.0f, 0.5f},
                                  .stages = {{0.9f, {-0.2f, 2.0f, 0.5f}, 1.5}, {1.0f, {-0.3f, 2.0f, 0.5f}, 1.4},
                                             {1.1f, {-0.4f, 2.0f, 0.5f}, 1.3}}};
    flying.autoCamera.flyer = {.value = {-0.5f, 1.9f, 0.5f},
                               .stages = {{0.9f, {-0.3f, 1.9f, 0.5f}, 1.5}, {1.0f, {-0.4f, 1.9f, 0.5f}, 1.4},
                                          {1.1f, {-0.5f, 1.9f, 0.5f}, 1.3}}};
    // Equal to the first stage of the flyer above, so it has to move with those numbers if they
    // are changed.
    flying.autoCamera.lastPosition = {-0.3f, 1.9f, 0.5f};
    flying.autoCamera.distance = 0.0f;
    flying.autoCamera.value = 1.0f;
    flying.autoCamera.kind = 4;
    flying.source = 8;
    flying.lastModeSource = 8;
    records.add(cameraRecord(flying));
}

} // namespace

// Save files from the tools' writer (both block modes, no title magic, a
// title over 511 units) and from the engine's own writer.
void saveFileSeeds(SeedFolder& seeds)
{
    // Writes eight files: four from the tools' writer and one from the engine with a body of
    // noise, then two and one with the body of a real small game. The noise files test the
    // container, the others can be restored.
    packwriter::SaveFile save;
    save.jpeg = packwriter::gradientJpeg();
    save.storedValue = 3.5;
    // A body zlib cannot shrink keeps the files over their 1024-byte minimum.
    uint32_t noise = 0x12345678u;
    // A simple generator with a fixed start, so the bytes are the same on each run. The product
    // wraps at 32 bits, which is well defined for unsigned numbers. The top byte is taken because
    // the low bits of such a generator repeat after a few steps.
    for (int i = 0; i < 1500; ++i) {
        noise = noise * 1664525u + 1013904223u;
        save.body.push_back(static_cast<uint8_t>(noise >> 24));
    }
    save.title = u"Saved";
    seeds.add(packwriter::buildSaveFile(save));
    save.mode = BlockMode::Stored;
    seeds.add(packwriter::buildSaveFile(save));
    // A copy, so the title and its magic are still there in save for the file after it.
    packwriter::SaveFile untitled = save;
    untitled.title.clear();
    untitled.titleMagic = 0;
    seeds.add(packwriter::buildSaveFile(untitled));
    // 600 units, past the 511 named above. The engine's file below uses the title of its own
    // header, so this one does not reach it.
    save.title = std::u16string(600, u'w');
    seeds.add(packwriter::buildSaveFile(save));
    SaveHeader header;
    header.title = u"Engine";
    // The engine's writer wants a decoded picture and not JPEG bytes, so the picture of the tools'
    // save is loaded into the header first.
    if (!ImageBuffer::loadFromMemory(static_cast<int>(save.jpeg.size()), header.screenshot, save.jpeg.data(), false))
        SeedFolder::failed = true;
    Bytes file;
    // This is the engine's function, told apart from the tools' one of the same name by its
    // namespace. No check of the body is passed, since noise would not be accepted as a game.
    if (!buildSaveFile("seed.jpg", header, save.body, {}, file))
        SeedFolder::failed = true;
    seeds.add(file);

    // A small game's own save, written by the tools (both block modes) and by
    // the engine: these restore.
    fuzzsupport::SaveGameWorld& world = fuzzsupport::SaveGameWorld::instance();
    packwriter::SaveFile game;
    game.jpeg = save.jpeg;
    game.storedValue = 1.5;
    // The same body goes into the two files of the tools and into the engine's, so the three
    // differ only in what is around it.
    game.body = fuzzsupport::SaveGameWorld::body();
    game.title = u"Inn";
    seeds.add(packwriter::buildSaveFile(game));
    game.mode = BlockMode::Stored;
    seeds.add(packwriter::buildSaveFile(game));
    header.title = u"Inn";
    // The engine hands the finished body to this function, which passes it on to the world as a
    // view of pointer and length. The view copies nothing and is valid only during the call.
    const SaveBodyCheck check = [](MemoryStream& body) {
        return fuzzsupport::SaveGameWorld::checked({body.data(), static_cast<std::size_t>(body.size())});
    };
    if (!buildSaveFile("inn.jpg", header, game.body, check, file))
        SeedFolder::failed = true;
    seeds.add(file);
    // Comes after the engine has written its file, since the check above uses the world.
    world.release();
}

// The physics core's snapshot blocks: no SDK, then a scene of the physics scene
// with a loose box, a box no game object takes and a link that names nothing.
void snapshotBlockSeeds(SeedFolder& seeds)
{
    // The world is shared within the process. It is reset first, so that the first seed has no SDK
    // in it, and again after the last seed.
    fuzzsupport::SnapshotWorld& world = fuzzsupport::SnapshotWorld::instance();
    world.reset();
    // Writes the snapshot of the world as it is at the moment of the call.
    const auto saved = [&] { return fuzzsupport::written([&](DataStream& s) { return world.core.saveSnapshot(s); }); };
    seeds.add(saved());
    // The layer scene is asked for only if the initialization succeeded. Without it there is
    // nothing to put the boxes into, so the function gives up after one seed.
    if (!world.scene->initialize(true, false) || !world.scene->layerScene()) {
        SeedFolder::failed = true;
        return;
    }
    px::Scene& scene = *world.scene->layerScene();
    px::MaterialDesc ice;
    ice.dynamicFriction = 0.05f;
    scene.createMaterial(ice);
    px::ActorDesc box;
    box.shape.dimensions = {0.3f, 0.3f, 0.3f};
    // The shape and the actor each have a group, and both get the same one.
    box.shape.group = box.group = 4;
    box.hasBody = true;
    box.density = 1.0f;
    box.globalPose.t = {0, 2, 0};
    // A link to a game object that does not exist. The second box has 0 here, which is no link at
    // all, so the two boxes cover the two cases.
    box.userData = 0x00FFFFFFu;
    // Copied after the first box is complete. It is moved two units along x, far enough that boxes
    // of this size do not touch.
    px::ActorDesc loose = box;
    loose.userData = 0;
    loose.globalPose.t = {2, 2, 0};
    if (!scene.createActor(box) || !scene.createActor(loose))
        SeedFolder::failed = true;
    seeds.add(saved());
    world.reset();
}

// Session records: none current, a current scene among several, long handler names.
void sessionRecordSeeds(SeedFolder& seeds)
{
    // The three records build on each other: defaults, then a current scene with handlers and a
    // list, then the same with a very long name for a third handler.
    packwriter::SessionSpec spec;
    seeds.add(packwriter::sessionRecord(spec));
    spec.storedValue = 1.5;
    spec.current = 1;
    spec.scene = "inn";
    spec.onProgress = "loading_bar";
    spec.onFinishProgress = "loading_done";
    spec.scenes = {3, 9, 12};
    seeds.add(packwriter::sessionRecord(spec));
    // 2047 characters, one less than 2048, so a name that fills such a buffer together with its
    // closing zero.
    spec.onStartProgress.assign(2047, 'h');
    seeds.add(packwriter::sessionRecord(spec));
}

// Creates a folder object for each target and passes it to the functions that fill it. They run in
// a fixed order within one process, which matters where they share the game core, the cooked
// meshes or a folder. The exit code is 2 for a wrong call, 1 if a seed could not be made or
// written, and 0 otherwise.
int main(int argc, char** argv)
{
    // Exactly one argument is accepted, and nothing is written before this test.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    const std::string root = argv[1];
    // The object is built directly in the variable it initializes, so no copy with a counter of
    // its own comes into being.
    const auto folder = [&](const char* target) { return SeedFolder(root, target); };

    // The functions take the folders by reference, so these objects must live until the last
    // function that writes to them has run. Each name has to be used for one object only, or seeds
    // would be written over each other.
    SeedFolder block = folder("block"), container = folder("container"), package = folder("package"),
               rules = folder("rules"), tga = folder("tga"), png = folder("png"), jpeg = folder("jpeg"),
               trees = folder("variable_tree"), saved = folder("variable_save"), tables = folder("handler_table"),
               scripts = folder("script_block"), timers = folder("timer_block"), input = folder("input_block"),
               ini = folder("ini"), clocks = folder("clock_block"), values = folder("saved_value"),
               shaders = folder("shader_code"), quests = folder("quest_file"), actions = folder("actions_file"),
               physicsHeaders = folder("physics_header"), physicsData = folder("physics_data"),
               surfaces = folder("surface"),
               meshStreams = folder("mesh_stream"),
               materials = folder("material"), fonts = folder("font");
    blockSeeds(block);
    containerSeeds(container);
    packageSeeds(package);
    rulesSeeds(rules);
    imageSeeds(tga, png, jpeg);
    SeedFolder textureFiles = folder("texture_file"), movies = folder("movie");
    textureFileSeeds(textureFiles);
    movieSeeds(movies);
    variableSeeds(trees, saved);
    SeedFolder sfTrees = folder("sf_build");
    sfBuildSeeds(sfTrees);
    SeedFolder setupFiles = folder("setup_ini");
    setupIniSeeds(setupFiles);
    handlerSeeds(tables, scripts, timers);
    inputSeeds(input);
    iniSeeds(ini);
    clockSeeds(clocks);
    savedValueSeeds(values);
    shaderCodeSeeds(shaders);
    SeedFolder translations = folder("shader_translate");
    shaderTranslateSeeds(translations);
    questSeeds(quests);
    actionsSeeds(actions);
    SeedFolder questBlocks = folder("quest_block"), actionStates = folder("actions_state");
    questBlockSeeds(questBlocks);
    actionsStateSeeds(actionStates);
    SeedFolder dialogFiles = folder("dialog_file"), dialogRecords = folder("dialog_record");
    dialogSeeds(dialogFiles, dialogRecords);
    physicsModelSeeds(physicsHeaders, physicsData);
    surfaceSeeds(surfaces);
    SeedFolder physicsMeshes = folder("physics_mesh"), snapshots = folder("physics_snapshot"), ogg = folder("ogg");
    // Cooked once and shared by the mesh and the snapshot seeds, so it must be made before both.
    CookedMeshes cooked;
    // Looks at the flag before the meshes are used. The earlier failure is kept by the or, and the
    // run goes on, so that the other corpora are still written.
    SeedFolder::failed = SeedFolder::failed || !cooked.cooked;
    physicsMeshSeeds(physicsMeshes, cooked);
    snapshotSeeds(snapshots, cooked);
    oggSeeds(ogg);
    meshStreamSeeds(meshStreams);
    SeedFolder grids = folder("grid_file"), gridRecords = folder("grid_record"), teleports = folder("teleport_list");
    gridFileSeeds(grids);
    gridRecordSeeds(gridRecords);
    teleportSeeds(teleports);
    materialSeeds(materials);
    fontSeeds(fonts);
    SeedFolder poseRecords = folder("pose_record"), poseTexts = folder("pose_text");
    poseSeeds(poseRecords, poseTexts);
    SeedFolder waypoints = folder("waypoint_file"), skyFiles = folder("sky_file"), skyTexts = folder("sky_text");
    waypointSeeds(waypoints);
    skySeeds(skyFiles, skyTexts);
    SeedFolder skyRecords = folder("sky_record");
    skyRecordSeeds(skyRecords);
    SeedFolder lightSetFiles = folder("lightset_file"), lightSetTexts = folder("lightset_text"),
               lightSetChoices = folder("scene_lightsets");
    lightSetSeeds(lightSetFiles, lightSetTexts, lightSetChoices);
    SeedFolder lightRecords = folder("light_record");
    lightRecordSeeds(lightRecords);
    SeedFolder shadowRecords = folder("scene_shadows");
    sceneShadowsSeeds(shadowRecords);
    SeedFolder sceneRecords = folder("scene_record");
    sceneRecordSeeds(sceneRecords);
    SeedFolder animations = folder("animation"), sequences = folder("sequence_record");
    animationSeeds(animations, sequences);
    SeedFolder particleEffects = folder("particle_data"), particleRecords = folder("particle_record");
    particleSeeds(particleEffects, particleRecords);
    SeedFolder spriteFiles = folder("sprite_data");
    spriteDataSeeds(spriteFiles);
    SeedFolder spriteRecords = folder("sprite_record");
    spriteRecordSeeds(spriteRecords);
    SeedFolder maps = folder("tracker_map"), stacks = folder("animation_stack");
    trackerMapSeeds(maps);
    SeedFolder lipLines = folder("lip_file"), lipSources = folder("trk_text");
    lipSeeds(lipLines, lipSources);
    SeedFolder animRules = folder("anim_rules");
    animRulesSeeds(animRules);
    SeedFolder targets = folder("controller_target");
    controllerTargetSeeds(targets);
    animationStackSeeds(stacks);
    SeedFolder physicsScenes = folder("physics_scene_record"), physicsTriggers = folder("physics_trigger_record");
    physicsRecordSeeds(physicsScenes, physicsTriggers);
    SeedFolder physicsModels = folder("physics_model_record");
    physicsModelRecordSeeds(physicsModels);
    SeedFolder pvsStates = folder("pvs_save");
    pvsSeeds(pvsStates);
    SeedFolder cameraStacks = folder("camera_stack"), cameraStates = folder("camera_pvs");
    cameraSeeds(cameraStacks, cameraStates);
    SeedFolder cameraRecords = folder("camera_record");
    cameraRecordSeeds(cameraRecords);
    SeedFolder sceneData = folder("scene_data");
    sceneDataSeeds(sceneData);
    SeedFolder models = folder("model_file"), lights = folder("light");
    modelSeeds(models);
    lightSeeds(lights);
    SeedFolder soundRecords = folder("sound_record");
    soundRecordSeeds(soundRecords);
    // These folders are filled by modelRecordSeeds, but the first of them is used again by
    // controllerSeeds further down. Swapping the two calls would change the seed numbers.
    SeedFolder modelRecords = folder("model_record"), elementRecords = folder("model_element_record"),
               actionItems = folder("model_action_items");
    modelRecordSeeds(modelRecords, elementRecords, actionItems);
    SeedFolder triggerRecords = folder("trigger_record"), triggerSets = folder("trigger_set"),
               positionControllers = folder("position_controller");
    triggerSeeds(triggerRecords, triggerSets, positionControllers);
    SeedFolder characters = folder("character_record"), controls = folder("animation_control");
    controllerSeeds(characters, controls, modelRecords);
    SeedFolder boats = folder("boat_record");
    boatSeeds(boats);
    SeedFolder rainHeaders = folder("rain_header"), rainMaps = folder("rain_data");
    rainSeeds(rainHeaders, rainMaps);
    // The folder for the save files is only named here; its seeds are written at the very end.
    SeedFolder saveFiles = folder("save_file"), snapshotBlocks = folder("snapshot_block");
    snapshotBlockSeeds(snapshotBlocks);
    SeedFolder sessionRecords = folder("session_record");
    sessionRecordSeeds(sessionRecords);
    SeedFolder wallMasks = folder("wall_mesh");
    wallMeshSeeds(wallMasks);
    // Last: its game's objects take handles in the global object repository
    // that the other targets' worlds would otherwise take in their processes.
    saveFileSeeds(saveFiles);
    // Closes the run with the same call that the fuzz targets make after an input, once the last
    // seed is written.
    fuzzsupport::endInput();
    // A failure anywhere shows up only here, so a run can leave a nearly complete corpus and still
    // return 1.
    return SeedFolder::failed ? 1 : 0;
}
