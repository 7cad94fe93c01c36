#pragma once
// Named script timers. A TimerCore is one set of TimerItems: the game keeps a
// global set, and every scene keeps its own, which is saved with the scene. A
// timer counts game time (or real time when it is a system timer); when its
// period has elapsed it calls its "onAction" handler, once or once per period
// when looping, and when it is stopped or removed it calls "onRelease" once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "script/ScriptEvent.h"
#include "script/bind/Lifetime.h"

class CurrentTime;
class DataStream;
class ScriptEngine;
class TimerCore;

class TimerItem : public bind::Lifetime {
public:
    // How handler messages name the owner of the handler table.
    static constexpr const char* ScriptTypeName = "struct TimerItem";
    // The name keeps at most 127 characters, the user data at most 511.
    static constexpr std::size_t MaxName = 127;
    static constexpr std::size_t UserDataSize = 512;
    static constexpr std::size_t MaxUserData = UserDataSize - 1;
    // Shorter periods would loop without end: such a timer fires once and ends.
    static constexpr double MinPeriod = 0.0001;
    // The period value of a stopped timer.
    static constexpr double Stopped = -1.0;

private:
    // Only a TimerCore makes timers.
    class Key {
        friend class TimerCore;
        Key() = default;
    };

public:
    // An empty timer for a saved record to fill.
    TimerItem(Key, ScriptEngine& engine);
    TimerItem(Key, ScriptEngine& engine, const char* name, float period, const char* userData, bool system);
    TimerItem(const TimerItem&) = delete;
    TimerItem& operator=(const TimerItem&) = delete;

    const std::string& name() const { return name_; }
    const std::string& userData() const { return userData_; }
    double elapsed() const { return elapsed_; }
    double period() const { return period_; }
    bool inEvent() const { return inEvent_; }
    bool system() const { return system_; }
    ScriptEventHandlers<TimerItem>& handlers() { return handlers_; }
    const ScriptEventHandlers<TimerItem>& handlers() const { return handlers_; }

    // Restarts the timer from 0 with a new period and user data (null clears it).
    void setPeriod(float period, const char* userData);
    // Calls "onRelease" and marks the timer stopped; the next removal pass of its
    // set deletes it. A timer already stopped is left as it is.
    void stop();

    bool loop = false;

private:
    friend class TimerCore;

    // One step: counts the time and fires "onAction" when the period has elapsed.
    void update(const CurrentTime& time);
    // Fires "onRelease" unless the timer is stopped or being released, then stops it.
    void release();
    // Calls the handler of the event with inEvent set for the duration.
    void fire(S_EVENT event);
    // A one-shot that fired, or a stopped timer.
    bool finished() const { return period_ <= elapsed_; }

    int save(DataStream& stream) const;
    int load(DataStream& stream);

    ScriptEngine& engine_;
    std::string name_;
    std::string userData_;
    double elapsed_ = 0.0;
    double period_ = Stopped;
    bool inEvent_ = false;
    bool system_ = false;
    bool releasing_ = false;
    // Changes whenever the timer is restarted or stopped, so that a looping step
    // notices what its own handler did.
    uint32_t generation_ = 0;
    ScriptEventHandlers<TimerItem> handlers_;
};

class TimerCore : public bind::Lifetime {
public:
    explicit TimerCore(ScriptEngine& engine);
    // Reports the timers left and deletes them without handler calls.
    ~TimerCore();
    TimerCore(const TimerCore&) = delete;
    TimerCore& operator=(const TimerCore&) = delete;

    // A new running timer, or null when the name is in use.
    TimerItem* create(const char* name, float period, const char* userData = nullptr);
    // The same for a timer that counts real time.
    TimerItem* createSystem(const char* name, float period, const char* userData = nullptr);
    // The timer of exactly that name, and its index when `index` is given.
    TimerItem* find(const char* name, std::size_t* index = nullptr) const;
    // find, logging a miss.
    TimerItem* get(const char* name) const;
    bool test(const char* name) const;
    // Stops the timer of that name; its set deletes it at the next removal pass.
    bool remove(const char* name);
    std::size_t count() const { return timers_.size(); }
    TimerItem& at(std::size_t index) const { return *timers_[index]; }

    // Steps every timer, then deletes the finished and stopped ones.
    void update(const CurrentTime& time);
    // The time left until the soonest running timer's period has elapsed, in its
    // own clock's seconds (0 when one is already due); infinite when none runs.
    double nextDue() const;
    // Deletes every timer without handler calls.
    void deleteAll();
    // Reports the timers left, then deleteAll.
    void releaseAll();

    // Bytes moved or the first negative stream result. A damaged block is
    // refused and leaves the set as it was; a read set replaces the timers held.
    int save(DataStream& stream) const;
    int load(DataStream& stream);

    bool debug = false;

private:
    TimerItem* add(const char* name, float period, const char* userData, bool system);

    ScriptEngine& engine_;
    std::vector<std::unique_ptr<TimerItem>> timers_;
};

// What scripts reach as "timersAPI": the global set and the current scene's set.
class TimerCoreAPI : public bind::Lifetime {
public:
    // The current scene's set, or null when there is no scene.
    using SceneLookup = std::function<TimerCore*()>;

    explicit TimerCoreAPI(TimerCore* global, SceneLookup scene = {});

    TimerCore* getGlobal() const { return global_; }
    // The current scene's set; null (logged) without a scene.
    TimerCore* get() const;
    void setSceneLookup(SceneLookup scene) { scene_ = std::move(scene); }

private:
    TimerCore* global_;
    SceneLookup scene_;
};
