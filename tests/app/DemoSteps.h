#pragma once
// The demo on the null device stepped frame by frame on counter clocks, with
// every log line since the fixture was made kept in order.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/MainWindow.h"
#include "model/Model.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DemoOnNullDevice.h"

namespace apptest {

class DemoSteps : public DemoOnNullDevice {
protected:
    // Starts the demo in its scene on the counter clocks, the log so far taken.
    void enterScene()
    {
        clocks.install();
        startDemo("");
        collect();
    }
    // Takes the log lines written since the last call.
    void collect()
    {
        for (const LogRecord& record : engineLog().recordsSince(logged))
            lines.push_back(record.text);
        logged = engineLog().recordCount();
    }
    bool saw(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
    // The demo scene's model of that name; null when there is none.
    Model* sceneModel(const char* name) const
    {
        GameObject* object = scene ? scene->findModel(name).get() : nullptr;
        return object && object->kind() == GameObjectKind::Model ? static_cast<Model*>(object) : nullptr;
    }

    // One frame `seconds` long on the counter clocks, its queued events run.
    void advance(double seconds)
    {
        clocks.advance(seconds);
        frame();
        GameCore::instance().scripts().engine().processEvents();
        collect();
    }
    // The same after the window's messages, as the main loop takes them.
    void advanceAfterMessages(double seconds)
    {
        while (GameCore::instance().mainWindow().pumpMessage()) {
        }
        advance(seconds);
    }
    // The fixture's own frame; a twentieth of a second unless a test needs more.
    virtual void step() { advance(0.05); }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            step();
    }
    // Frames until the log holds `text`, at most `limit`.
    bool runUntil(const std::string& text, int limit)
    {
        for (int i = 0; i < limit && !saw(text); ++i)
            step();
        return saw(text);
    }

    CounterClocks clocks;
    uint64_t logged = engineLog().recordCount();
    std::vector<std::string> lines;
};

} // namespace apptest
