/*
 * Cuts a saved body into named ranges and compares two such cuts. Construction copies the body,
 * runs the leading readers in body order to learn where their blocks end, then splits the objects
 * block at the heads of the running game's live objects, so the game must still hold those objects
 * when a body is cut. A failure sets error_ and stops the cutting. bodyDifferences() pairs blocks
 * by name and records by handle, and describe() finds the bytes again through the part names made
 * there.
 */
#include "tests/app/BodyBlocks.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iomanip>
#include <sstream>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/IntArray.h"
#include "core/Logger.h"
#include "core/ObjectRepository.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "input/InputCore.h"
#include "script/SceneTriggers.h"
#include "script/ScriptCore.h"
#include "script/ScriptVariable.h"
#include "script/ScriptWorld.h"
#include "story/QuestDataManager.h"
#include "story/QuestLogic.h"
#include "story/SaveGame.h"
#include "story/SessionRecord.h"

namespace apptest {

namespace {

using BodyBlocksBytes = std::vector<uint8_t>;

// The head a live object's record begins with, as the repository writes it.
BodyBlocksBytes bodyBlocksHead(const GameObject& object)
{
    // Four 4-byte numbers, a length byte and the name without its terminator: "door" gives 17 + 4
    // = 21 bytes. BodyRecord::headSize() and readObjects() rely on the same layout.
    MemoryStream stream(true);
    const char* name = object.nameField();
    const auto length = static_cast<uint8_t>(strnlen(name, GameObject::NameSize - 1));
    streamio::write(stream, static_cast<int32_t>(object.kind()));
    streamio::write(stream, object.ownerHandle().value());
    streamio::write(stream, object.handle().value());
    streamio::write(stream, object.subKind());
    streamio::write(stream, length);
    stream.write(name, length);
    return BodyBlocksBytes(stream.data(), stream.data() + stream.size());
}

// The global variables' block: u32 count, then count paths with their values.
int bodyBlocksReadGlobals(DataStream& stream)
{
    uint32_t count = 0;
    int total = 0;
    // An entry takes at least the four bytes of its path's length, so a count that cannot fit is
    // refused before the loop. The values are read just to move the stream past them.
    if (!streamio::accumulate(total, streamio::read(stream, count)) || !streamio::countFits(stream, count, 4))
        return -1;
    for (uint32_t n = 0; n < count; ++n) {
        std::string path;
        ScriptVariable value;
        if (!streamio::accumulate(total, streamio::readString32(stream, path, ScriptVariable::MaxPathLength)) ||
            !streamio::accumulate(total, value.readValue(stream)))
            return -1;
    }
    return total;
}

} // namespace

std::string BodyRecord::label() const
{
    return std::to_string(kind) + " " + std::to_string(handle) + " " + name;
}

// The spans handed out later point into this copy, so they hold only while the object lives,
// whatever happens to the caller's buffer.
BodyBlocks::BodyBlocks(std::span<const uint8_t> body) : body_(body.begin(), body.end())
{
    readLeading();
}

void BodyBlocks::readLeading()
{
    GameCore& core = GameCore::instance();
    // Nothing the scratch readers say belongs to the game's log.
    QuietLogScope quiet(core.logger());
    MemoryStream stream(body_.data(), static_cast<int>(body_.size()));

    // Scratch objects take the values, so that cutting a body does not overwrite the running
    // game's quests, input or clocks.
    QuestDataManager questData(ResourceServices{core.packages(), core.clocks(), core.saveGame()});
    QuestLogic quests(questData, core.scripts().engine());
    InputCore input(core.input().services());
    ClockSet clocks;
    // Nine readers for the first nine Names, in the same order; "objects" is left to
    // readObjects(). A new block needs its name and its reader at the same position.
    const std::function<int()> readers[] = {
        [&] {
            uint32_t flags = 0;
            return streamio::read(stream, flags);
        },
        [&] {
            uint16_t length = 0;
            const int read = streamio::read(stream, length);
            if (read < 0 || length > stream.size() - stream.tell())
                return -1;
            stream.setPosition(stream.tell() + length);
            return read + length;
        },
        [&] { return SessionRecord().read(stream); },
        [&] { return quests.read(stream); },
        [&] {
            // The count of the second part alone is enough as a result: the loop below tests just
            // its sign and takes the size from the stream's position.
            SceneTriggers triggers;
            ScriptEventHandlers<ScriptWorld> handlers;
            const int first = triggers.read(stream);
            return first < 0 ? first : handlers.read(stream);
        },
        [&] { return input.read(stream); },
        [&] { return clocks.read(stream); },
        [&] { return bodyBlocksReadGlobals(stream); },
        [&] {
            uint32_t length = 0;
            if (streamio::read(stream, length) < 0 || length > static_cast<uint32_t>(stream.size() - stream.tell()))
                return -1;
            stream.setPosition(stream.tell() + static_cast<int>(length));
            return static_cast<int>(length);
        },
    };
    std::size_t index = 0;
    for (const auto& read : readers) {
        const auto from = static_cast<std::size_t>(stream.tell());
        if (read() < 0) {
            error_ = "the " + std::string(Names[index]) + " block does not read";
            break;
        }
        // The size is the distance the stream moved, so prefixes belong to their block: a physics
        // length of 100 makes a block of 104 bytes.
        blocks_.push_back({std::string(Names[index]), from, static_cast<std::size_t>(stream.tell()) - from});
        ++index;
    }
    // Reached after a failed block too, since the loop breaks instead of returning.
    input.release();
    if (valid())
        readObjects(static_cast<std::size_t>(stream.tell()));
}

void BodyBlocks::readObjects(std::size_t at)
{
    blocks_.push_back({"objects", at, body_.size() - at});
    MemoryStream stream(body_.data() + at, static_cast<int>(body_.size() - at));
    IntArray freeList;
    int32_t slots = 0;
    // The slot count is read only to step over it; the first record starts right behind.
    if (freeList.read(stream) < 0 || streamio::read(stream, slots) < 0) {
        error_ = "the objects block has no table head";
        return;
    }
    const std::size_t first = at + static_cast<std::size_t>(stream.tell());
    blocks_.push_back({"object table", at, first - at});

    // Every place where the head of a live object lies.
    std::vector<std::size_t> starts;
    const ObjectRepository& repository = GameCore::instance().objects();
    for (int32_t index = 1; index <= repository.count(); ++index) {
        const ObjectHandle handle(static_cast<uint32_t>(index));
        const GameObject* object = repository.isDead(handle) ? nullptr : repository.slot(handle);
        if (!object)
            continue;
        const BodyBlocksBytes head = bodyBlocksHead(*object);
        // The search resumes one byte after a match, so all places are collected. A later record
        // whose head matches no live object stays part of the record before it.
        for (auto found = std::search(body_.begin() + static_cast<std::ptrdiff_t>(first), body_.end(), head.begin(),
                                      head.end());
             found != body_.end(); found = std::search(found + 1, body_.end(), head.begin(), head.end()))
            starts.push_back(static_cast<std::size_t>(found - body_.begin()));
    }
    // The places were gathered handle by handle, but the upper_bound below needs them in body
    // order.
    std::sort(starts.begin(), starts.end());

    std::size_t place = first;
    while (place < body_.size()) {
        BodyRecord record;
        uint8_t length = 0;
        MemoryStream head(body_.data() + place, static_cast<int>(body_.size() - place));
        if (streamio::read(head, record.kind) < 0 || streamio::read(head, record.owner) < 0 ||
            streamio::read(head, record.handle) < 0 || streamio::read(head, record.subKind) < 0 ||
            streamio::read(head, length) < 0 || length > head.size() - head.tell()) {
            error_ = "a record head is cut at " + std::to_string(place);
            return;
        }
        record.name.assign(reinterpret_cast<const char*>(body_.data() + place + 17), length);
        record.offset = place;
        // The next record cannot begin inside this head: at place 100 with a 21-byte head, the
        // first start above 120 is taken. This also skips the record's own start, so place moves
        // forward on each pass.
        const auto next = std::upper_bound(starts.begin(), starts.end(), place + record.headSize() - 1);
        place = next == starts.end() ? body_.size() : *next;
        record.size = place - record.offset;
        records_.push_back(std::move(record));
    }
}

BodyBlock BodyBlocks::block(std::string_view name) const
{
    for (const BodyBlock& block : blocks_) {
        if (block.name == name)
            return block;
    }
    // An offset at the body's end keeps bytes() in range and makes it return an empty span.
    return {std::string(name), body_.size(), 0};
}

std::span<const uint8_t> BodyBlocks::bytes(const BodyBlock& block) const
{
    return std::span<const uint8_t>(body_).subspan(block.offset, block.size);
}

const BodyRecord* BodyBlocks::record(uint32_t handle) const
{
    const auto found = std::find_if(records_.begin(), records_.end(),
                                    [&](const BodyRecord& record) { return record.handle == handle; });
    return found == records_.end() ? nullptr : &*found;
}

std::span<const uint8_t> BodyBlocks::bytes(const BodyRecord& record) const
{
    return std::span<const uint8_t>(body_).subspan(record.offset, record.size);
}

std::span<const uint8_t> BodyBlocks::state(const BodyRecord& record) const
{
    return bytes(record).subspan(std::min(record.headSize(), record.size));
}

std::span<const uint8_t> BodyBlocks::snapshot() const
{
    const BodyBlock physics = block("physics");
    // The block opens with the 4-byte length that readLeading() skips by, and four more bytes
    // precede the snapshot. A missing or shorter block gives an empty span.
    return physics.size < 8 ? std::span<const uint8_t>() : bytes(physics).subspan(8);
}

namespace {

void bodyBlocksCompare(std::string part, std::span<const uint8_t> a, std::span<const uint8_t> b,
                       std::vector<BodyDifference>& out)
{
    BodyDifference difference{std::move(part), {}, a.size(), b.size()};
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t at = 0; at < common; ++at) {
        // Just the start of a run is kept: 01 02 03 04 against 01 09 09 04 gives offset 1 alone.
        // Bytes past the shorter part show up through the two sizes, not as offsets.
        if (a[at] != b[at] && (at == 0 || a[at - 1] == b[at - 1]))
            difference.offsets.push_back(at);
    }
    if (!difference.offsets.empty() || a.size() != b.size())
        out.push_back(std::move(difference));
}

} // namespace

std::vector<BodyDifference> bodyDifferences(const BodyBlocks& before, const BodyBlocks& after)
{
    std::vector<BodyDifference> out;
    for (const std::string_view name : BodyBlocks::Names) {
        // The objects block is left out here because its table head and records are compared
        // separately below.
        if (name != "objects")
            bodyBlocksCompare(std::string(name), before.bytes(before.block(name)), after.bytes(after.block(name)), out);
    }
    bodyBlocksCompare("object table", before.bytes(before.block("object table")),
                      after.bytes(after.block("object table")), out);
    for (const BodyRecord& record : before.records()) {
        const BodyRecord* other = after.record(record.handle);
        if (!other)
            out.push_back({"record " + record.label() + " (before only)", {}, record.size, 0});
        else
            bodyBlocksCompare("record " + record.label(), before.bytes(record), after.bytes(*other), out);
    }
    // Records found in both bodies were compared in the first loop, so this one adds those the
    // first body lacks.
    for (const BodyRecord& record : after.records()) {
        if (!before.record(record.handle))
            out.push_back({"record " + record.label() + " (after only)", {}, 0, record.size});
    }
    return out;
}

std::string describe(const BodyBlocks& before, const BodyBlocks& after, const std::vector<BodyDifference>& differences)
{
    // Turns a part name back into its bytes, so the "record " prefix and label must be built as in
    // bodyDifferences(). Names ending in "(before only)" or "(after only)" match no label and give
    // an empty span, which does no harm as they carry no offsets.
    const auto partBytes = [](const BodyBlocks& blocks, const std::string& part) -> std::span<const uint8_t> {
        if (part.rfind("record ", 0) == 0) {
            for (const BodyRecord& record : blocks.records()) {
                if (part == "record " + record.label())
                    return blocks.bytes(record);
            }
            return {};
        }
        return blocks.bytes(blocks.block(part));
    };
    std::ostringstream out;
    for (const BodyDifference& difference : differences) {
        out << difference.part;
        if (difference.sizeBefore != difference.sizeAfter)
            out << " (" << difference.sizeBefore << " bytes, then " << difference.sizeAfter << ")";
        out << "\n";
        const auto a = partBytes(before, difference.part);
        const auto b = partBytes(after, difference.part);
        for (const std::size_t at : difference.offsets) {
            out << "  @" << at << ":";
            // Prints up to eight byte pairs and stops at the end of the shorter part. The int
            // conversion makes a byte print as a number rather than a character, and std::dec
            // returns the next offset to decimal.
            for (std::size_t i = at; i < std::min({at + 8, a.size(), b.size()}); ++i)
                out << " " << std::hex << std::setw(2) << std::setfill('0') << int{a[i]} << "/" << int{b[i]} << std::dec;
            out << "\n";
        }
    }
    return out.str();
}

} // namespace apptest
