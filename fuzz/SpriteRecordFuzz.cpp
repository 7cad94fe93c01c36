// A saved sprite over three-element sprite data: what reads writes back byte for
// byte, and the restored sprite then answers its element look-ups, shows and
// hides each stored element state and takes its hidden-phase update.

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "fuzz/FuzzSupport.h"
#include "scene/Sprite.h"
#include "scene/SpriteData.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/SpriteWriter.h"

namespace {

SpriteDataSlot& fuzzSpriteSlot()
{
    // The log outlives the slot, which reports what it still holds when destroyed.
    engineLog();
    static PathTable paths;
    static FilePackageSystem packages{paths};
    static ClockSet clocks;
    static testsupport::RecordingProgress progress;
    static ResourceServices services{packages, clocks, progress};
    static SpriteDataSlot slot("fuzz_sprite", resourcekinds::Sprite, services);
    if (!slot.entry.has(ResourceEntryBase::headerLoaded)) {
        packwriter::SpriteRecord record;
        record.elements = {{"background", "hall_bg"}, {"Door", "hall_door"}, {"door=open", "hall_open"}};
        packwriter::Bytes file = packwriter::spriteFile(record);
        MemoryStream stream(file.data(), static_cast<int>(file.size()));
        slot.entry.loadHeader(&stream);
    }
    return slot;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    SpriteDataSlot& slot = fuzzSpriteSlot();
    {
        auto sprite = Sprite::create(true, nullptr, {}, slot);
        auto input = fuzzsupport::streamOf(data, size);
        if (sprite && sprite->read(*input) >= 0) {
            const auto write = [&sprite](DataStream& stream) { return sprite->write(stream); };
            const fuzzsupport::Bytes first = fuzzsupport::written(write);
            auto again = fuzzsupport::streamOf(first);
            fuzzsupport::require(sprite->read(*again) == static_cast<int>(first.size()), "sprite read back");
            fuzzsupport::require(fuzzsupport::written(write) == first, "sprite written again");
            fuzzsupport::require((sprite->flags & Sprite::PushedFlag) == 0, "a restored sprite is not pushed");
            sprite->findElement("door");
            sprite->isElementVisible("door");
            // Hidden, so no texture is asked for.
            sprite->flags &= ~Sprite::ShownFlag;
            const int count = static_cast<int>(sprite->elements().size());
            for (int index = 0; index < count; ++index) {
                const bool shown = sprite->isElementVisibleAt(index);
                sprite->setElementVisible(index, !shown);
                sprite->setElementVisible(index, shown);
            }
            sprite->updateSubStepLate(CurrentTime{}, 0);
        }
    }
    fuzzsupport::endInput();
    return 0;
}
