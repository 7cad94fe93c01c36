/*
 * Stores a scene's screens and their actions as a binary stream and finds a screen by its name.
 * The writer and the reader move the same fields in the same order, with a count ahead of each
 * list, so a change to one side needs the same change on the other. The reader also verifies the
 * name order that the lookup's bisection depends on. Export loads the resource's data when needed
 * and hands it to the writer.
 */
#include "story/SceneActionData.h"

#include <algorithm>
#include <utility>

#include "core/Logger.h"
#include "story/QuestData.h"

namespace {

// Packed as 0xRRGGBB: the first entry, 0xEB1A29, splits into 235, 26 and 41, which make() divides
// by 255 to about 0.92, 0.10 and 0.16.
constexpr uint32_t Palette[16] = {0xEB1A29, 0xCD3196, 0x8522AA, 0x3300FF, 0x00EAFF, 0x00FF84, 0xCCFF00, 0xFFFC00,
                                  0xFFC000, 0xFF9000, 0xC5C4FA, 0xFAC4EE, 0xF6B2BA, 0xF0F6B2, 0xB2F6B4, 0xC6B2F6};

// A count stored as a signed integer: negative or past the bytes left fails.
bool signedCount(questio::Cursor& cursor, int32_t& count)
{
    if (!cursor.value(count))
        return false;
    // A counted record takes at least one byte, so with 10 bytes left a count of 11 cannot be
    // true. The check comes before the caller sizes a list by the count.
    const int left = cursor.stream().size() - cursor.stream().tell();
    return count >= 0 && count <= left ? true : cursor.step(-1);
}

template <class T>
auto nameOrder()
{
    return [](const T& item, std::string_view name) { return std::string_view(item.name) < name; };
}

} // namespace

ScreenAction ScreenAction::make(std::string_view name, int index)
{
    ScreenAction action;
    action.name = std::string(name.substr(0, MaxName));
    // The remainder keeps the index inside the table: action 17 gets entry 1 again.
    const uint32_t rgb = Palette[static_cast<std::size_t>(index) % 16];
    action.color = {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                    static_cast<float>(rgb & 0xFF) / 255.0f};
    return action;
}

bool ScreenAction::cell(int x, int y) const
{
    if (x < 0 || x >= Columns || y < 0 || y >= Rows)
        return false;
    // The mask is laid out in bands of 32 columns, 192 words each. Cell (40, 5) lies in band 1, so
    // it is bit 8 of word 192 + 5 = 197.
    return (mask[static_cast<std::size_t>(x / 32 * Rows + y)] >> (x % 32)) & 1u;
}

void ScreenAction::setCell(int x, int y, bool on)
{
    if (x < 0 || x >= Columns || y < 0 || y >= Rows)
        return;
    uint32_t& word = mask[static_cast<std::size_t>(x / 32 * Rows + y)];
    word = on ? (word | (1u << (x % 32))) : (word & ~(1u << (x % 32)));
}

int Q7SceneActionData::write(DataStream& stream) const
{
    questio::Cursor out(stream);
    if (!out.put(static_cast<int32_t>(screens.size())))
        return out.status();
    for (const ActionScreen& screen : screens) {
        if (!out.step(streamio::writeString16(stream, screen.name)) ||
            !out.put(static_cast<int32_t>(screen.actions.size())))
            return out.status();
        for (const ScreenAction& action : screen.actions) {
            if (!out.step(streamio::writeString16(stream, action.name)) || !out.put(action.order) ||
                !out.put(action.helpX) || !out.put(action.helpY) || !out.put(action.color) || !out.put(action.mask) ||
                !out.put(action.flags))
                return out.status();
        }
    }
    return out.status();
}

int Q7SceneActionData::read(DataStream& stream)
{
    questio::Cursor in(stream);
    // Filled aside, so that a return halfway through leaves the present screens untouched.
    std::vector<ActionScreen> loaded;
    int32_t screenCount = 0;
    if (!signedCount(in, screenCount))
        return in.status();
    loaded.resize(static_cast<std::size_t>(screenCount));
    for (ActionScreen& screen : loaded) {
        int32_t actionCount = 0;
        if (!in.step(streamio::readString16(stream, screen.name, ScreenAction::MaxName)) ||
            !signedCount(in, actionCount))
            return in.status();
        screen.actions.resize(static_cast<std::size_t>(actionCount));
        for (ScreenAction& action : screen.actions) {
            if (!in.step(streamio::readString16(stream, action.name, ScreenAction::MaxName)) ||
                !in.value(action.order) || !in.value(action.helpX) || !in.value(action.helpY) ||
                !in.value(action.color) || !in.value(action.mask) || !in.value(action.flags))
                return in.status();
        }
    }
    // Screens and actions are looked up by bisection: lists whose names do not
    // rise strictly (out of order, or one name twice) are refused.
    const auto notRising = [](const auto& a, const auto& b) { return !(a.name < b.name); };
    // The search stops at the first neighbouring pair that does not rise: "a", "c", "b" stops at
    // "c", "b". A list of none or one has no such pair and passes.
    const auto rising = [&notRising](const auto& list) {
        return std::adjacent_find(list.begin(), list.end(), notRising) == list.end();
    };
    // The bytes themselves were read without error here, so the cursor's status would not report
    // the bad order; the failure is returned directly.
    if (!rising(loaded) ||
        !std::all_of(loaded.begin(), loaded.end(), [&rising](const ActionScreen& screen) { return rising(screen.actions); }))
        return -1;
    screens = std::move(loaded);
    return in.status();
}

const ActionScreen* Q7SceneActionData::findScreen(std::string_view name) const
{
    auto place = std::lower_bound(screens.begin(), screens.end(), name, nameOrder<ActionScreen>());
    // The bisection yields the first name not less than the wanted one, which for a missing name
    // is its successor or the end, hence both tests.
    return place != screens.end() && place->name == name ? &*place : nullptr;
}

ActionScreen* Q7SceneActionData::findScreen(std::string_view name)
{
    // The const view selects the other overload; without it this function would call itself
    // forever. Casting const away is valid because the object is not const here.
    return const_cast<ActionScreen*>(std::as_const(*this).findScreen(name));
}

std::unique_ptr<Q7SceneActionData> Q7SceneActionData::createFromHeader(DataStream& stream, const char*, int& status)
{
    auto data = std::make_unique<Q7SceneActionData>();
    status = data->read(stream);
    return status < 0 ? nullptr : std::move(data);
}

int SceneActionDataManager::exportResource(const char* name, DataStream& stream)
{
    auto& entry = request(name, true).entry;
    if (!entry.has(ResourceEntryBase::headerLoaded))
        entry.loadHeader();
    // Tested after the load, since loading may still leave the entry without data.
    if (!entry.data) {
        engineLog().error("Can't export to file screen actions resource [%s]", name ? name : "");
        return -1;
    }
    return entry.data->write(stream);
}
