// The demo game on the null graphics device and OpenAL's null output, its
// clocks on the test's counter (a twentieth of a second a frame): its looping
// music, a global sound that every load deletes, plays again after the menu's
// restore of a save made while it played.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "script/ScriptEvent.h"
#include "sound/Sound.h"
#include "sound/SoundCore.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DemoOnNullDevice.h"

namespace {

constexpr double MusicFrameSeconds = 0.05;
constexpr int RestoredMusicChannel = static_cast<int>(SOUND_CHANNEL::Music);

class DemoMusicRestore : public apptest::DemoOnNullDevice {
protected:
    void SetUp() override
    {
        clocks.install();
        startDemo("");
    }

    // The demo's music, null when there is none.
    static Sound* music()
    {
        SoundCore& sound = GameCore::instance().sound();
        const int index = sound.findGlobalSound(RestoredMusicChannel, "theme");
        return index < 0 ? nullptr : sound.globalSounds(RestoredMusicChannel)[static_cast<std::size_t>(index)].get();
    }
    static bool musicPlays()
    {
        Sound* theme = music();
        return theme && theme->is(Sound::Playing) && theme->is(Sound::Connected) && theme->thread();
    }

    void step()
    {
        clocks.advance(MusicFrameSeconds);
        frame();
        GameCore::instance().scripts().engine().processEvents();
        for (const LogRecord& record : engineLog().recordsSince(logged))
            lines.push_back(record.text);
        logged = engineLog().recordCount();
    }
    bool saw(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }

    apptest::CounterClocks clocks;
    uint64_t logged = engineLog().recordCount();
    std::vector<std::string> lines;
};

TEST_F(DemoMusicRestore, TheMusicPlaysAgainAfterTheMenuRestoresASave)
{
    if (IsSkipped())
        return;
    if (!GameCore::instance().sound().hasOutput())
        GTEST_SKIP() << "no sound output";
    // Faded in over its first second.
    for (int i = 0; i < 30; ++i)
        step();
    ASSERT_TRUE(musicPlays());
    ASSERT_TRUE(music()->script().blend.running);
    GameCore& core = GameCore::instance();
    ASSERT_TRUE(core.saveGame().save("tune", nullptr));

    ScriptEngine& engine = core.scripts().engine();
    engine.queueEvent(ScriptEvent("demo_menu_restore", {"tune"}));
    engine.processEvents();
    step();
    ASSERT_TRUE(saw("log():Demo loaded [tune]")) << ::testing::PrintToString(lines);
    ASSERT_NE(music(), nullptr) << "the restore made the music again";
    for (int i = 0; i < 30; ++i)
        step();
    EXPECT_TRUE(musicPlays());
    EXPECT_TRUE(music()->script().blend.running);
    EXPECT_EQ(core.sound().globalSounds(RestoredMusicChannel).size(), 1u) << "one music";
}

} // namespace
