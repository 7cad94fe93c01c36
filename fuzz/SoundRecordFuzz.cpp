// The saved record of a sound object, read into a sound of the game's sound
// core: a record that reads must write and read back unchanged, then takes the
// sound's update of one frame (its restore, fades and volume).

#include <memory>

#include "core/GameCore.h"
#include "fuzz/FuzzSupport.h"
#include "sound/Sound.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    SoundBuffer* record = GameCore::instance().sound().cache().find(0, "fuzz", "direct");
    auto sound = std::make_unique<Sound>(*record, "fuzz", false, false);
    fuzzsupport::checkRoundTrip(
        data, size, [&sound](DataStream& stream) { return sound->read(stream); },
        [&sound](DataStream& stream) { return sound->write(stream); }, "sound record");
    sound->update(fuzzsupport::frameAt(), 0);
    sound->updateLinkPhase(fuzzsupport::frameAt());
    sound->stop(false);
    sound.reset();
    fuzzsupport::endInput();
    return 0;
}
