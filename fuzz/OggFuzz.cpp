// Ogg Vorbis sound records as the sound code reads them: the input is a sound file
// of the effect channel in the packages, opened by its record and decoded into a
// voice for a few streaming passes over the null audio device. Read only: the
// engine writes no sound files.

#include <memory>

#include "fuzz/FuzzSupport.h"
#include "tests/sound/SoundFixture.h"

namespace {

constexpr int Effect = static_cast<int>(SOUND_CHANNEL::Effect);
constexpr int Passes = 3;

struct Fixture {
    Fixture()
    {
        root.writeRules("[pak/s#.pak]\r\n.ogg >> sounds\r\n");
        root.initializePaths(paths);
        services.packageSystem = &packages;
    }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    PathTable paths;
    FilePackageSystem packages{paths};
    soundtest::TestSoundServices services;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    // The previous package is let go of before its file is written again.
    fixture.packages.database().releaseAll();
    // Sound files are packed as they are: the decoder reads them from the mapping.
    packwriter::Package package;
    package.add(".ogg", "effect", "fuzz", packwriter::Bytes(data, data + size), packwriter::BlockMode::Raw);
    fixture.root.writePackage("pak/s#.pak", 0, package);
    fuzzsupport::require(fixture.packages.initialize(), "package built");

    {
        SoundCore core(fixture.services);
        fuzzsupport::require(core.Initialize(platform::audio::level::Exclusive) &&
                                 core.SetPrimaryBufferFormat(2, 44100, 16),
                             "device opened");
        SoundBuffer* record = core.getBuffer(Effect, "fuzz");
        if (SoundThread* thread = record ? record->acquireThread(false, true, 0.0) : nullptr) {
            thread->voice().play(false);
            for (int pass = 0; pass < Passes && thread->voice().is(SoundVoice::Playing); ++pass) {
                fixture.services.control->advanceMs(50);
                core.cache().service(fixture.services.now());
            }
        }
        core.release();
    }
    fuzzsupport::endInput();
    return 0;
}
