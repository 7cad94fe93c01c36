// Sprite data written by packwriter: the ".sprite" file read through the sprite
// repository as model data of the sprite kind, written back unchanged, refused
// whole and logged when damaged, and dumped as XML.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/XmlDocument.h"
#include "scene/SpriteData.h"
#include "tests/scene/StreamBytes.h"
#include "tests/support/LogWatch.h"
#include "tests/support/ResourceRoot.h"
#include "tools/packwriter/SpriteWriter.h"

namespace {

using packwriter::Bytes;
using packwriter::SpriteElementRecord;
using packwriter::SpriteRecord;
using scenetest::bytesOf;
using scenetest::streamOf;
using testsupport::LogWatch;

SpriteRecord hallSprite()
{
    SpriteRecord sprite;
    // Comes back as the loaded sprite's modelField, where the load test looks for 7.
    sprite.headerValue = 7;
    // Each bound is half its index, so a value tells where it came from: 4.5 can only be bound 9.
    for (std::size_t n = 0; n < sprite.bounds.size(); ++n)
        sprite.bounds[n] = 0.5f * static_cast<float>(n);
    // The elements cover a capital letter and a hyphen in the id, negative positions, a depth that
    // is not whole, and the flag values 0, 3 and 1 that the XML test relies on.
    sprite.elements = {{"background", "hall_bg", 0, 0, 640, 480, 1.0f, 0},
                       {"Door", "hall_door", -120, 80, 64, 128, 0.25f, 0x3},
                       {"bg-sky", "sky", 3, -4, 700, 100, 2.5f, 0x1}};
    return sprite;
}

// Reads a file directly, without the repository. The result is null on failure, and status is then
// negative. The stream lives for this call only.
std::unique_ptr<Q7SpriteData> readSprite(const Bytes& file, int& status, const char* name = "hall")
{
    auto stream = streamOf(file);
    return Q7SpriteData::createFromHeader(*stream, name, status);
}

struct SpriteDataFixture : ::testing::Test, testsupport::ResourceRoot {
    // Empties the repository before the packages and services behind it are destroyed.
    ~SpriteDataFixture() override { manager.releaseAll(); }

    // Must run before the first request, since it writes the package and then opens it. Its ASSERT
    // returns from this helper and not from the test.
    void start(const std::vector<std::pair<std::string, Bytes>>& files)
    {
        packwriter::Package package;
        for (const auto& [name, bytes] : files)
            package.add(".sprite", "", name, bytes, packwriter::BlockMode::Raw);
        root.writeRules("[pak/s#.pak]\r\n.sprite >> sprite\r\n");
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
    }

    // Has to stand before the manager that is built from it.
    ResourceServices services{packages, clocks, progress};
    SpriteDataManager manager{services};
};

TEST_F(SpriteDataFixture, TheFileLoadsEveryElementAndWritesBackTheSameBytes)
{
    const SpriteRecord written = hallSprite();
    const Bytes file = packwriter::spriteFile(written);
    start({{"hall", file}});
    SpriteDataSlot& slot = manager.request("hall", true);
    const Q7ModelSprite* sprite = slot.data();
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->modelField, 7u);
    // Bound 9 of the written record, 0.5 * 9, arrives as the x of the source position.
    EXPECT_FLOAT_EQ(sprite->sourcePosition().x, 4.5f);
    // An ASSERT, because the loop below indexes the loaded list by the written count.
    ASSERT_EQ(sprite->elements.size(), written.elements.size());
    for (std::size_t n = 0; n < written.elements.size(); ++n) {
        const SpriteElement& element = sprite->elements[n];
        const SpriteElementRecord& expected = written.elements[n];
        EXPECT_EQ(element.idText(), expected.id) << n; // as stored, case kept
        EXPECT_EQ(element.textureName(), expected.texture) << n;
        EXPECT_EQ(element.x, expected.x) << n;
        EXPECT_EQ(element.y, expected.y) << n;
        EXPECT_EQ(element.dx, expected.dx) << n;
        EXPECT_EQ(element.dy, expected.dy) << n;
        EXPECT_EQ(element.depth, expected.depth) << n;
        EXPECT_EQ(element.flags, expected.flags) << n;
    }
    MemoryStream out;
    // The returned count is the number of bytes written and must match the file before the
    // contents are compared.
    ASSERT_EQ(sprite->writeToStream(out), static_cast<int>(file.size()));
    EXPECT_EQ(bytesOf(out), file);
}

TEST_F(SpriteDataFixture, NamesOfExactly127CharactersKeepTheirTerminator)
{
    SpriteRecord record = hallSprite();
    // With its terminator a name of 127 characters fills 128 places exactly, so index 127 is the
    // last one and must hold the zero.
    record.elements[0].id = std::string(127, 'i');
    record.elements[0].texture = std::string(127, 't');
    int status = 0;
    const auto data = readSprite(packwriter::spriteFile(record), status);
    ASSERT_NE(data, nullptr);
    const SpriteElement& element = data->sprite()->elements[0];
    EXPECT_EQ(element.idText(), record.elements[0].id);
    EXPECT_EQ(element.textureName(), record.elements[0].texture);
    EXPECT_EQ(element.id[127], '\0');
    EXPECT_EQ(element.texture[127], '\0');
}

TEST(SpriteDataBody, ABodyWithoutElementsLoadsAndOnlyTheDataPartHoldsTheList)
{
    int status = 0;
    // A record with no elements is a valid file: data is returned and the status is not negative.
    const auto empty = readSprite(packwriter::spriteFile({}), status);
    ASSERT_NE(empty, nullptr);
    EXPECT_GE(status, 0);
    EXPECT_TRUE(empty->sprite()->elements.empty());

    // A read without the data part moves no byte and leaves the list empty;
    // a write without it writes nothing.
    const Bytes body = packwriter::spriteElementRecord({"door", "hall_door"});
    // The stream holds real element bytes, so a read that touched them would move the position
    // away from 0.
    auto stream = streamOf(body);
    Q7ModelSprite sprite;
    EXPECT_EQ(sprite.readBody(*stream, false), 0);
    EXPECT_EQ(stream->tell(), 0);
    EXPECT_TRUE(sprite.elements.empty());
    // Two elements give the write something it could put out; the size of 0 then shows that the
    // flag held it back.
    sprite.elements.resize(2);
    MemoryStream out;
    EXPECT_EQ(sprite.writeBody(out, false), 0);
    EXPECT_EQ(out.size(), 0);
    // Releasing the data drops the element list and leaves the sprite object usable.
    sprite.releaseData("hall");
    EXPECT_TRUE(sprite.elements.empty());
}

TEST(SpriteDataBody, AFileCutAnywhereIsRefusedWhole)
{
    const Bytes file = packwriter::spriteFile(hallSprite());
    // Tries each length from empty to one byte short of the whole. A cut right between two
    // elements fails too, because the count in the file still promises all of them.
    for (std::size_t length = 0; length < file.size(); ++length) {
        int status = 0;
        const auto data = readSprite(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)), status);
        EXPECT_EQ(data, nullptr) << length;
        EXPECT_LT(status, 0) << length;
    }
}

TEST(SpriteDataBody, DamagedFilesAreRefusedWithTheirMessage)
{
    struct Case {
        const char* what;
        void (*damage)(SpriteRecord&);
        const char* message; // empty: refused without a message of its own
    };
    // Names are refused from 128 characters on, one over the 127 allowed. An element count is
    // compared with the bytes left before the elements are read, so 40 is refused with a message.
    // A count of 4 for three elements passes that comparison and fails later, when the data runs
    // out. The largest count is printed as unsigned, 4294967295.
    const Case cases[] = {
        {"another model kind", [](SpriteRecord& r) { r.kind = 0; }, "Can't create sprite [hall]: resource not found"},
        {"the grid kind", [](SpriteRecord& r) { r.kind = 2; }, "Can't create sprite [hall]: resource not found"},
        {"a wrong magic", [](SpriteRecord& r) { r.magic = 0x12345678u; }, ""},
        {"an id of 128 characters", [](SpriteRecord& r) { r.elements[1].id = std::string(128, 'd'); },
         "Can't read sprite element id: 128 characters are over 127"},
        {"a texture of 300 characters", [](SpriteRecord& r) { r.elements[2].texture = std::string(300, 't'); },
         "Can't read sprite element texture: 300 characters are over 127"},
        // Three elements could still hold a fourth's fewest bytes: the cut read fails.
        {"a count one past the elements", [](SpriteRecord& r) { r.elementCount = 4; }, ""},
        {"a count past the bytes left", [](SpriteRecord& r) { r.elementCount = 40; },
         "Can't read sprite data: 40 elements are over the data left"},
        {"a count past any file", [](SpriteRecord& r) { r.elementCount = 0xFFFFFFFFu; },
         "Can't read sprite data: 4294967295 elements are over the data left"},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so one damage does not carry over into the next.
        SpriteRecord record = hallSprite();
        c.damage(record);
        LogWatch log;
        int status = 0;
        const auto data = readSprite(packwriter::spriteFile(record), status);
        EXPECT_EQ(data, nullptr) << c.what;
        EXPECT_LT(status, 0) << c.what;
        // Tests the first character: an empty message means that just the refusal itself is
        // checked.
        if (*c.message)
            EXPECT_TRUE(log.saw(c.message)) << c.what;
    }
}

TEST(SpriteDataBody, AFailedBodyReadKeepsNoElement)
{
    // A second read into data that already holds elements: the failure leaves none.
    Q7ModelSprite sprite;
    {
        const Bytes good = packwriter::spriteFile(hallSprite());
        // readBody() expects the stream to stand at the body, so the 60 bytes in front of it are
        // left out.
        auto stream = streamOf(Bytes(good.begin() + 60, good.end()));
        ASSERT_GT(sprite.readBody(*stream, true), 0);
        // Three elements must be in place first, or the empty list at the end would prove nothing.
        ASSERT_EQ(sprite.elements.size(), 3u);
    }
    SpriteRecord record = hallSprite();
    // The fault sits in the third element, after two good ones. Neither those two nor the three
    // from the first read may remain.
    record.elements[2].id = std::string(200, 'x');
    const Bytes bad = packwriter::spriteFile(record);
    auto stream = streamOf(Bytes(bad.begin() + 60, bad.end()));
    EXPECT_LT(sprite.readBody(*stream, true), 0);
    EXPECT_TRUE(sprite.elements.empty());
}

TEST_F(SpriteDataFixture, TheRepositoryKeepsNothingOfARefusedFile)
{
    SpriteRecord grid = hallSprite();
    // This kind is refused although the file is whole and its elements are in order.
    grid.kind = 2;
    start({{"hall", packwriter::spriteFile(grid)}});
    LogWatch log;
    SpriteDataSlot& slot = manager.request("hall", true);
    EXPECT_EQ(slot.data(), nullptr);
    EXPECT_TRUE(log.saw("Can't create sprite [hall]: resource not found"));
    // The refused file leaves no trace in the entry: it is not marked as having its header loaded
    // and holds no data.
    EXPECT_FALSE(slot.entry.has(ResourceEntryBase::headerLoaded));
    EXPECT_EQ(slot.entry.data, nullptr);

    LogWatch missing;
    SpriteDataSlot& cellar = manager.request("cellar", true);
    // A file that does not exist marks the entry unavailable, and the message names the file
    // looked for.
    EXPECT_TRUE(cellar.entry.has(ResourceEntryBase::unavailable));
    EXPECT_EQ(cellar.data(), nullptr);
    EXPECT_TRUE(missing.saw("Fail while create sprite data [cellar]: Resource file [cellar.sprite] not found"));
}

TEST(SpriteDataXml, TheDumpListsEveryElementWithItsFlags)
{
    int status = 0;
    const auto data = readSprite(packwriter::spriteFile(hallSprite()), status);
    ASSERT_NE(data, nullptr);
    XmlNode model("model");
    data->sprite()->writeXml(model);
    std::string text;
    model.write(text, 0);
    EXPECT_NE(text.find("<count>3</count>"), std::string::npos) << text;
    EXPECT_NE(text.find("id='Door'"), std::string::npos) << text;
    EXPECT_NE(text.find("x='-120'"), std::string::npos) << text;
    // Depths are written with six decimals, so 0.25 appears as 0.250000.
    EXPECT_NE(text.find("depth='0.250000'"), std::string::npos) << text;

    const XmlNode& elements = model.children().front();
    ASSERT_EQ(elements.name(), "elements");
    // Four children: the count first, then one node for each of the three elements.
    ASSERT_EQ(elements.children().size(), 4u);
    // Flags 0, 3 and 1, in element order after the count.
    const std::vector<std::vector<std::string>> expected = {{}, {"animated", "has-alpha"}, {"animated"}};
    // Starts at the second child to step over the count. The size check above guarantees a node
    // for each of the three expected entries.
    auto node = std::next(elements.children().begin());
    for (const auto& children : expected) {
        EXPECT_EQ(node->name(), "sprite");
        std::vector<std::string> names;
        for (const XmlNode& child : node->children())
            names.push_back(child.name());
        EXPECT_EQ(names, children);
        ++node;
    }
}

} // namespace
