#pragma once
// Sound objects over the null audio backend with a real Lua state: the package
// of ".ogg" fixtures on every channel, full channel volumes, a script engine
// whose scripts the test gives and whose handlers the sounds call, and the
// "soundManager" of the sound core under test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Time.h"
#include "script/ScriptEngine.h"
#include "sound/ScriptSoundManager.h"
#include "sound/Sound.h"
#include "tests/script/ScriptFixture.h"
#include "tests/sound/SoundFixture.h"

namespace soundtest {

class SoundObjectTest : public SoundTest {
protected:
    void SetUp() override
    {
        usePackage({{"effect", "shot", monoTone()},
                    {"effect", "long", longTone()},
                    {"voice", "line", monoTone()},
                    {"ambient", "wind", stereoTone()},
                    {"ambient", "loop", stereoTone()},
                    {"music", "theme", stereoTone()}});
        openDevice();
        fullVolumes();
    }

    void TearDown() override
    {
        sounds.clear();
        core->release();
        services.engine = nullptr;
    }

    // Starts the scripts (with "soundManager" over the core) and lets sounds call them.
    void startScripts(const std::string& text)
    {
        scripts.core.engine().addBindings(ScriptEngine::SoundBindings,
                                          [this](lua_State* L) { registerSoundScript(L, manager); });
        scripts.start({{"sounds", text, ""}});
        services.engine = &scripts.engine();
    }

    // A pushed sound of the resource, kept until the test ends.
    Sound& make(int channel, const char* resource, int32_t flags = 0, const char* name = "s")
    {
        std::unique_ptr<Sound> sound = core->createSound(record(channel, resource), flags, name, true, false);
        EXPECT_NE(sound, nullptr);
        sounds.push_back(std::move(sound));
        return *sounds.back();
    }

    // Time passes on the device and the world clock, then the streaming pass runs;
    // the frame's snapshot with that step.
    CurrentTime advance(double seconds)
    {
        services.control->advanceMs(static_cast<uint64_t>(seconds * 1000.0 + 0.5));
        services.world += seconds;
        pass();
        CurrentTime time;
        time.game = {services.world, seconds, 0.0};
        time.world = {services.world, seconds, 0.0};
        time.real = {services.world, seconds, 0.0};
        return time;
    }

    int32_t level(Sound& sound)
    {
        int32_t out = 1;
        EXPECT_NE(sound.thread(), nullptr);
        if (sound.thread())
            sound.thread()->voice().buffer()->getVolume(out);
        return out;
    }

    std::vector<std::unique_ptr<Sound>> sounds;
    ScriptSoundManager manager{*core};
    scripttest::ScriptData scripts;
};

} // namespace soundtest
