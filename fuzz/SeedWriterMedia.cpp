// The seeds of the images, textures, movies, wall masks, screen descriptions,
// shaders, materials, fonts and sounds.

#include "fuzz/SeedWriter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/ImageBuffer.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/MaskWriter.h"
#include "tests/support/OggWriter.h"
#include "tests/support/ShaderCodeWriter.h"
#include "tests/support/SoundRecordWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TgaWriter.h"
#include "tools/moviewriter/MovieWriter.h"
#include "tools/packwriter/DdsWriter.h"
#include "tools/packwriter/FontWriter.h"
#include "tools/packwriter/MaterialWriter.h"
#include "tools/packwriter/StillFrameTreeWriter.h"
#include "tools/packwriter/VariableText.h"
#include "tools/packwriter/VariableWriter.h"
#include "tools/shaderasm/ShaderAssembler.h"

namespace fuzzseeds {

// Builds small sample files of the image, texture, movie, screen, shader, material, font and sound
// formats and adds them to the SeedFolder passed in, as starting inputs for fuzzing. A function
// fills a layout or record, lets a writer or fixture helper turn it into bytes, and hands those to
// add. The functions share no state but the static flag SeedFolder::failed, which is set when a
// movie, a shader or the demo's screens cannot be made. Nothing here clears it, so a failure still
// shows after later functions have run. The screen and shader seeds also read the demo's files
// from disk.
void imageSeeds(SeedFolder& tga, SeedFolder& png, SeedFolder& jpeg)
{
    // Two depths, two packings and two row orders give eight files; only the 32-bit ones declare 8
    // alpha bits.
    for (const int bits : {24, 32}) {
        for (const bool runLength : {false, true}) {
            for (const bool topDown : {false, true}) {
                testsupport::TgaLayout layout{5, 3, bits, runLength, topDown, static_cast<uint8_t>(bits == 32 ? 8 : 0)};
                Bytes pixels = testsupport::patternPixels(5, 3, bits / 8);
                // Makes the first four pixels equal so that the run-length files hold a run: 12
                // bytes at 24 bits, 16 at 32. Four pixels fit in the first row of five, so the run
                // does not cross a row end.
                std::fill(pixels.begin(), pixels.begin() + 4 * (bits / 8), uint8_t{9});
                tga.add(testsupport::makeTga(layout, pixels));
            }
        }
    }

    for (const bool alpha : {false, true}) {
        const ImageBuffer image = testsupport::patternImage(6, 4, alpha);
        png.add(testsupport::encodedImage(ImageBuffer::KindPng, image, 0));
        jpeg.add(testsupport::encodedImage(ImageBuffer::KindJpeg, image, 80));
    }
    // Colour type 3 is a PNG with a palette: six indices for 3 x 2 pixels, and nine palette bytes
    // for three RGB entries, so an index may not exceed 2. The single transparency byte belongs to
    // entry 0; by the PNG rules the entries without one are opaque.
    testsupport::PngFixture palette{3, 2, 3, 8, false, {0, 1, 2, 2, 1, 0}, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {128}};
    png.add(testsupport::makePng(palette));
    // Two bytes per pixel for one grey channel of 16 bits; the grey-alpha picture below also needs
    // two, but for two channels of 8 bits.
    testsupport::PngFixture grey{4, 4, 0, 16, true, testsupport::patternPixels(4, 4, 2)};
    png.add(testsupport::makePng(grey));
    testsupport::PngFixture greyAlpha{2, 2, 4, 8, false, testsupport::patternPixels(2, 2, 2)};
    png.add(testsupport::makePng(greyAlpha));
    jpeg.add(testsupport::makeGreyJpeg(16, 8));
}

// Mask pictures of every depth the walls are traced from: a square, a line and
// a staircase, so that every pass finds its edges.
void wallMeshSeeds(SeedFolder& seeds)
{
    using testsupport::MaskFormat;
    // The rows of one shape must stay equally long, as the row length is the picture's width.
    const testsupport::MaskRows shapes[] = {
        testsupport::maskRectangle(12, 10, 3, 2, 6, 5),
        {"........", ".######.", "........"},
        {".......", ".....#.", "....##.", "...#...", "..#.#..", ".#...#.", "......."},
    };
    const testsupport::MaskLayout layouts[] = {
        {MaskFormat::Tga8, 0xFF},
        {MaskFormat::Tga24, 0x00FFFFFF, 0, true, false},
        {MaskFormat::Tga32, 0x00FFFFFF, 0xFF000000, false, true},
        {MaskFormat::Png24, 0x00FFFFFF},
        {MaskFormat::Png32, 0x7FFFFFFF, 0xFFFFFFFF},
    };
    // Three shapes in five layouts make fifteen seeds, so each shape is met in each pixel format.
    for (const testsupport::MaskRows& shape : shapes)
        for (const testsupport::MaskLayout& layout : layouts)
            seeds.add(testsupport::writeMask(shape, layout));
}

// The texture-file target's seeds begin with the byte that chooses the load
// (0 to 7 the 2D loads, 8 the cube).
void textureFileSeeds(SeedFolder& seeds)
{
    using packwriter::DdsFormat;
    const auto add = [&](uint8_t load, const Bytes& file) {
        // The braces make a one-byte vector holding load; with parentheses it would be a count of
        // zero bytes.
        Bytes seed{load};
        seed.insert(seed.end(), file.begin(), file.end());
        seeds.add(seed);
    };
    // Every stored format with two levels, on a size that is no multiple of four.
    const DdsFormat formats[] = {DdsFormat::DXT1,   DdsFormat::DXT2,     DdsFormat::DXT3,     DdsFormat::DXT4,
                                 DdsFormat::DXT5,   DdsFormat::A8R8G8B8, DdsFormat::X8R8G8B8, DdsFormat::R8G8B8,
                                 DdsFormat::R5G6B5, DdsFormat::X1R5G5B5, DdsFormat::A1R5G5B5, DdsFormat::A4R4G4B4,
                                 DdsFormat::L8,     DdsFormat::A8};
    // Runs on through the DDS and the TGA files, so the 2D loads are handed out in turn. The
    // fourteen formats take 0 to 7 and then 0 to 5; the four TGA files go on with 6, 7, 0 and 1.
    uint8_t load = 0;
    for (const DdsFormat format : formats) {
        packwriter::DdsImage image{format, 6, 5};
        // The second level is the first one halved and rounded down, 6 x 5 to 3 x 2. In blocks of
        // 4 x 4 pixels the first level needs four partly filled blocks, the second one.
        for (const auto& [width, height] : {std::pair<uint32_t, uint32_t>{6, 5}, {3, 2}}) {
            std::vector<uint32_t> argb(std::size_t{width} * height);
            // Each channel rises by its own step, so neighbouring pixels differ in all four. Pixel
            // 1 is 0x81132537 and pixel 29, the last of 6 x 5, is 0x9D67B1FB. From pixel 30 on the
            // lowest channel would carry into the next, so a larger size needs smaller steps.
            for (std::size_t i = 0; i < argb.size(); ++i)
                argb[i] = 0x80102030u + static_cast<uint32_t>(i) * 0x01030507u;
            image.levels.push_back(packwriter::ddsLevel(format, argb, width, height));
        }
        // The remainder keeps the byte at 7 or below, because 8 chooses the cube load.
        add(load++ % 8, packwriter::ddsFile(image));
    }
    packwriter::DdsImage cube{DdsFormat::A8R8G8B8, 4, 4, true};
    // A DDS cube stores all levels of one face before the next face, so the faces are the outer
    // loop: six faces of three levels, 18 in all. Each face has its own shade, for example
    // 0xFF000050 for face 5, which tells them apart.
    for (uint32_t face = 0; face < 6; ++face) {
        for (const uint32_t edge : {4u, 2u, 1u})
            cube.levels.push_back(packwriter::ddsLevel(
                DdsFormat::A8R8G8B8, std::vector<uint32_t>(std::size_t{edge} * edge, 0xFF000000u | (face * 0x10u)),
                edge, edge));
    }
    add(8, packwriter::ddsFile(cube));
    for (const int bits : {24, 32}) {
        for (const bool runLength : {false, true}) {
            testsupport::TgaLayout layout{5, 3, bits, runLength, false, static_cast<uint8_t>(bits == 32 ? 8 : 0)};
            add(load++ % 8, testsupport::makeTga(layout, testsupport::patternPixels(5, 3, bits / 8)));
        }
    }
}

void movieSeeds(SeedFolder& seeds)
{
    for (const bool alpha : {false, true}) {
        // The middle colour has 0x80 in its top byte where the others have 0xFF, so the movie with
        // alpha carries more than one alpha value.
        const Bytes movie = moviewriter::makeMovie(8, 6, 10, {0xFF102030u, 0x80405060u, 0xFF708090u}, alpha);
        // An empty result means that the movie could not be made. The flag records this and the
        // loop goes on, so the other movies are still written.
        if (movie.empty())
            SeedFolder::failed = true;
        seeds.add(movie);
    }
    // With an audio track: mono at the output rate, stereo at another rate.
    for (const moviewriter::MovieTone& tone :
         {moviewriter::MovieTone{1, 44100, 441.0, 0.2, 8000.0}, moviewriter::MovieTone{2, 22050, 300.0, 0.2, 8000.0}}) {
        const Bytes movie = moviewriter::makeMovie(8, 6, 10, {0xFF102030u, 0xFF708090u}, false, tone);
        if (movie.empty())
            SeedFolder::failed = true;
        seeds.add(movie);
    }
}

// Screen descriptions over the textures of the render world: a menu of three
// elements using every kind of field, and one item in the single form.
void sfBuildSeeds(SeedFolder& seeds)
{
    using packwriter::SfElement;
    // Adds the same six placement fields to an element; it changes the element in place, so it has
    // to run before the element goes into the description.
    const auto uv = [](SfElement& element) {
        element.number("u", 0.0f).number("du", 4.0f).number("v", 0.0f).number("dv", 4.0f);
        element.number("image_dx", 4.0f).number("image_dy", 4.0f);
    };
    SfElement back("back");
    back.text("name", "menu").text("image", "rock").number("tag", 1.0f).number("x", 10.0f).number("dx", 200.0f);
    back.text("rgb", "ff8040").flag("wrapU", true).number("su", 2.0f).text("scrollY", "bar").text("onDown", "down");
    uv(back);
    SfElement bar("bar");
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
    // The fields are written out because uv takes an SfElement and this is a plain node; image_dx
    // is also 0 here, where uv gives 4.
    single.array("sf").text("name", "one").text("image", "moss").number("u", 0.0f).number("du", 4.0f)
        .number("v", 0.0f).number("dv", 4.0f).number("image_dx", 0.0f).number("image_dy", 4.0f);
    seeds.add(packwriter::variableTree(single));

    // The demo's screens, each the node "screens.<screen>" of its variables.
    packwriter::VariableNode demo("root");
    std::ifstream variables(DEMO_VARIABLES);
    // The stream is tested first, so a file that did not open is not parsed. An empty result from
    // addVariableText counts as success.
    const bool read = variables && packwriter::addVariableText(demo, variables).empty();
    // Looks only at the direct children of the root. The iterator points into demo, which must not
    // change until the loop below is done.
    const auto screens = std::find_if(demo.children.begin(), demo.children.end(),
                                      [](const packwriter::VariableNode& node) { return node.name == "screens"; });
    // The test for end has to come before the look at the children, since end may not be
    // dereferenced. The two seeds added above stay in the folder when this returns.
    if (!read || screens == demo.children.end() || screens->children.empty()) {
        std::fprintf(stderr, "fuzz_seeds: no screens in %s\n", DEMO_VARIABLES);
        SeedFolder::failed = true;
        return;
    }
    for (const packwriter::VariableNode& screen : screens->children)
        seeds.add(packwriter::variableTree(screen));
}

// These programs are described by their constants alone: a vector and a matrix, then a scalar, a
// sampler and a texture, and last an empty list.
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
    // Only text that assembles becomes a seed; a failure sets the flag and adds nothing. The text
    // is needed only during the call, so a view of a temporary is enough.
    const auto add = [&seeds](std::string_view text) {
        const shaderasm::AssemblyResult result = shaderasm::assemble(text);
        if (!result.ok())
            SeedFolder::failed = true;
        else
            seeds.add(shaderasm::tokenBytes(result.code));
    };
    std::error_code error;
    // With the error_code form, a folder that cannot be opened gives an end iterator instead of an
    // exception, and the loop body does not run. The order of the entries is not specified, so
    // nothing may depend on it.
    for (const auto& entry : std::filesystem::directory_iterator(DEMO_SHADER_SOURCES, error))
        if (entry.path().extension() == ".asm")
            add(testsupport::readFile(entry.path().string()));
    // Covers relative addressing, loops, branches and a call. The loop takes count 3, start 0 and
    // step 1 from i0, so c[aL + 8] reads c8, c9 and c10. The subroutine l1 stands after the ret
    // that ends the main program.
    add("vs_2_0\ndefi i0, 3, 0, 1, 0\ndef c3, 1, 0.5, 0, -1\ndcl_position v0\ndcl_normal v1\nmova a0.x, v1.x\n"
        "m4x4 oPos, v0, c[a0.x + 4]\nloop aL, i0\nadd r0, r0, c[aL + 8]\nendloop\nrep i1\nif b0\nlit r1, v1\n"
        "else\nsincos r1.xy, v1.x, c0, c1\nendif\nendrep\ncallnz l1, b1\nmov oD0, r0\nret\nlabel l1\n"
        "nrm r0, v1\nmov oT0, r0\nret\n");
    // Samples in three ways: plainly, divided by the fourth coordinate (texldp) and with that
    // coordinate as level bias (texldb).
    add("ps_2_0\ndef c0, 0.5, 0, 1, 2\ndcl t0\ndcl v0\ndcl_2d s0\ndcl_cube s1\ntexld r0, t0, s0\n"
        "texldp r1, t0, s1\ntexldb r2, t0, s0\ntexkill r0\ncmp r0, r1, r0, c0\ndp2add r0.x, r0, r1, c0.x\n"
        "lrp r0, c0.x, r0, v0\nmov oC0, r0\n");
    // Predicates, dsx, dsy and texldd do not exist in plain ps_2_0, hence the ps_2_a profile.
    // setp_gt must come first, as both predicated lines read p0.
    add("ps_2_a\ndcl t0\ndcl_2d s0\nsetp_gt p0, t0, c0\n(p0) mov r0, c1\ndsx r1, t0\ndsy r2, t0.yxwz\n"
        "texldd r3, t0, s0, r1, r2\n(!p0.x) mul r0, r3, r0_abs\nmov oC0, r0.wzyx\n");
}

void materialSeeds(SeedFolder& seeds)
{
    using namespace packwriter;
    // Slots are seeded on their own, empty and filled, before the whole records that contain them.
    seeds.add(textureSlot(std::nullopt));
    seeds.add(textureSlot(textureNamed("rock", 1, 2, 3, 1)));
    MaterialRecord plain;
    seeds.add(materialRecord(plain));
    MaterialRecord full;
    full.type = 30;
    full.opacity = 0.5f;
    full.overlay = 1;
    // Mixes a name with a # suffix, names with default arguments and explicit zeros, so the four
    // slots differ in more than their names.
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
    font.glyphs = {{0, 0.1f, 0, 0.1f, 8, 4, 0, 0}, {0.1f, 0.2f, 0, 0.1f, 10, 9, 1, 0}};
    font.ranges = {{32, 32, 0, 0}, {65, 90, 1, 0}};
    seeds.add(packwriter::fontFile(font));
    // Only the ranges go; the second file keeps both glyphs but has no character range that leads
    // to them.
    font.ranges.clear();
    seeds.add(packwriter::fontFile(font));
}

// Short tones of each channel layout, a damaged page and a foreign file.
void oggSeeds(SeedFolder& seeds)
{
    seeds.add(testsupport::writeOgg({1, 44100, 0.2}));
    seeds.add(testsupport::writeOgg({2, 22050, 0.3, 300.0, 0.8f, 0.1f}));
    seeds.add(testsupport::damageMiddlePage(testsupport::writeOgg({1, 8000, 2.0})));
    seeds.add(testsupport::notVorbis());
}

void soundRecordSeeds(SeedFolder& seeds)
{
    testsupport::SoundRecordFields plain;
    seeds.add(testsupport::writeSoundRecord(plain));
    testsupport::SoundRecordFields playing;
    // Bits 0, 1, 6, 11 and 20 together are 0x100843.
    playing.flags = (1 << 0) | (1 << 1) | (1 << 6) | (1 << 11) | (1 << 20);
    playing.position = {4.0f, 0.5f, -2.0f};
    playing.volume = 35.5f;
    playing.name = "AUTO-effect-0000002A";
    playing.fadeInRate = 0.5;
    playing.fadeOutRate = -1.0;
    playing.value = 0.75f;
    playing.running = 1;
    playing.start = 1.0;
    playing.end = 3.5;
    // Lies between the start of 1.0 and the end of 3.5, so the record describes a sound in the
    // middle of its play.
    playing.elapsed = 2.0;
    playing.handlers[13] = "onPlayHandler";
    playing.handlers[14] = "onStopHandler";
    seeds.add(testsupport::writeSoundRecord(playing));
    // Starts from the same filled record as the seed before, so the two differ only by the damage.
    seeds.add(testsupport::writeSoundRecord(testsupport::damaged(playing, testsupport::SoundRecordDamage::LongName)));
}

} // namespace fuzzseeds
