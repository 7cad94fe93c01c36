/*
 * Steps named timers and calls their script handlers, keeping deletion apart from firing. A set's
 * update first lets each timer add its clock's delta and fire "onAction" when due; a second pass
 * then releases and deletes those whose period is at or below their elapsed time. Stopping sets
 * the period to Stopped, which meets that same test, so a stopped timer keeps its slot until the
 * pass. A generation counter shows a looping step that its handler restarted or stopped the timer,
 * and the in-event flag shows that a handler is still running.
 */
#include "script/Timer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "script/ScriptEngine.h"

namespace {

// The name given to a timer created without one.
constexpr const char* NullTimerName = "ERROR TIMER!!!";
// A timer started with a too short period fires at the next update: its elapsed
// time is set past its period.
constexpr double ShortPeriodReplacement = 1.0;
constexpr double ShortPeriodElapsed = 2.0;

// Copies at most maxLength characters; strnlen looks no further, so longer text is cut. Null gives
// an empty string.
std::string boundedText(const char* text, std::size_t maxLength)
{
    if (!text)
        return {};
    return std::string(text, strnlen(text, maxLength));
}

// Messages print names with %s, for which a null pointer is undefined.
const char* printable(const char* name)
{
    return name ? name : "(null)";
}

// Whether a read timer could have been saved by a running game: a looping step
// over damaged values could otherwise run without end.
bool plausible(double elapsed, double period)
{
    if (!std::isfinite(elapsed) || !std::isfinite(period))
        return false;
    // A stopped timer is never stepped, so its elapsed time only has to be finite.
    if (period < 0.0)
        return true;
    // Elapsed time may exceed a small period up to 2.0, because a too short period is stored as
    // 1.0 with 2.0 elapsed. That pair passes, while period 5.0 with 6.0 elapsed is refused.
    return period >= TimerItem::MinPeriod && elapsed <= std::max(period, ShortPeriodElapsed);
}

} // namespace

TimerItem::TimerItem(Key, ScriptEngine& engine) : engine_(engine) {}

TimerItem::TimerItem(Key, ScriptEngine& engine, const char* name, float period, const char* userData, bool system)
    : engine_(engine)
{
    if (!name) {
        engineLog().gameError("Can't create timer with NULL name!!!");
        name = NullTimerName;
    }
    // The name is set first because setPeriod prints it when the period is too short.
    name_ = boundedText(name, MaxName);
    setPeriod(period, userData);
    loop = false;
    inEvent_ = false;
    system_ = system;
}

// A handler may restart its own timer: the new generation tells update's loop to leave the fresh
// elapsed time alone. loop keeps its value unless the period is too short.
void TimerItem::setPeriod(float period, const char* userData)
{
    ++generation_;
    elapsed_ = 0.0;
    period_ = period;
    // A period of 0 becomes 1.0 with 2.0 elapsed, so the next update fires "onAction" once and the
    // removal pass then finds the timer finished.
    if (period < MinPeriod) {
        period_ = ShortPeriodReplacement;
        loop = false;
        elapsed_ = ShortPeriodElapsed;
        engineLog().gameError("Try to launch infinite timer loop [%s] wrong period = %f", name_.c_str(),
                              static_cast<double>(period));
    }
    userData_ = boundedText(userData, MaxUserData);
}

void TimerItem::stop()
{
    release();
}

// The handler runs while the period is still set, so releasing_ is what makes a stop called from
// inside "onRelease" return at once instead of firing again.
void TimerItem::release()
{
    if (period_ < 0.0 || releasing_)
        return;
    releasing_ = true;
    fire(S_EVENT::onRelease);
    releasing_ = false;
    // This state is set after the handler, so a restart made inside "onRelease" is overwritten and
    // the timer still ends stopped.
    ++generation_;
    loop = false;
    period_ = Stopped;
}

// Events nest: an "onAction" handler that stops its timer fires "onRelease" inside itself.
// Restoring the earlier value instead of false keeps the flag set until the outer handler returns.
void TimerItem::fire(S_EVENT event)
{
    const bool wasInEvent = inEvent_;
    inEvent_ = true;
    handlers_.fire(static_cast<int>(event), this, name_, engine_);
    inEvent_ = wasInEvent;
}

void TimerItem::update(const CurrentTime& time)
{
    if (period_ < 0.0)
        return;
    elapsed_ += system_ ? time.real.delta : time.game.delta;
    if (elapsed_ < period_)
        return;
    // A one-shot keeps its elapsed time at or above the period, which marks it finished for the
    // removal pass, unless its handler restarts it from 0.
    if (!loop) {
        fire(S_EVENT::onAction);
        return;
    }
    // A long step is caught up period by period: period 0.5 with 1.2 elapsed fires twice and
    // leaves 0.2. Ending below the period also keeps a looping timer from counting as finished.
    while (period_ >= 0.0 && period_ <= elapsed_) {
        const uint32_t generation = generation_;
        fire(S_EVENT::onAction);
        // A handler that restarted or stopped the timer has set its time anew.
        if (generation != generation_)
            break;
        elapsed_ -= period_;
    }
}

int TimerItem::save(DataStream& stream) const
{
    // The block has a fixed size and starts zeroed. User data holds at most 511 characters, so a
    // terminator is left for load to find.
    std::array<char, UserDataSize> userData{};
    std::copy(userData_.begin(), userData_.end(), userData.begin());
    const std::array<uint8_t, 3> flags = {static_cast<uint8_t>(loop), static_cast<uint8_t>(inEvent_),
                                          static_cast<uint8_t>(system_)};
    int total = 0;
    // The chain stops at the first failed write, whose result becomes the return value. load reads
    // the same fields in the same order, so the two must change together.
    streamio::accumulate(total, streamio::writeString16(stream, name_)) &&
        streamio::accumulate(total, streamio::write(stream, userData)) &&
        streamio::accumulate(total, streamio::write(stream, elapsed_)) &&
        streamio::accumulate(total, streamio::write(stream, period_)) &&
        streamio::accumulate(total, streamio::write(stream, flags)) &&
        streamio::accumulate(total, handlers_.write(stream));
    return total;
}

int TimerItem::load(DataStream& stream)
{
    std::array<char, UserDataSize> userData{};
    std::array<uint8_t, 3> flags{};
    int total = 0;
    if (!streamio::accumulate(total, streamio::readString16(stream, name_, MaxName)) ||
        !streamio::accumulate(total, streamio::read(stream, userData)) ||
        !streamio::accumulate(total, streamio::read(stream, elapsed_)) ||
        !streamio::accumulate(total, streamio::read(stream, period_)) ||
        !streamio::accumulate(total, streamio::read(stream, flags)) ||
        !streamio::accumulate(total, handlers_.read(stream)))
        return total;
    // Drops whatever follows an embedded terminator, since find compares names with C strings.
    name_.resize(std::strlen(name_.c_str()));
    // Without a terminator, building userData_ from the array would read past its end.
    if (std::find(userData.begin(), userData.end(), '\0') == userData.end()) {
        engineLog().error("Timer [%s]: saved user data is not terminated", name_.c_str());
        return -1;
    }
    if (!plausible(elapsed_, period_)) {
        engineLog().error("Timer [%s]: saved period %f and elapsed time %f are invalid", name_.c_str(), period_,
                          elapsed_);
        return -1;
    }
    userData_ = userData.data();
    loop = flags[0] != 0;
    // No handler runs while a set is read, whatever the record says.
    inEvent_ = false;
    system_ = flags[2] != 0;
    return total;
}

TimerCore::TimerCore(ScriptEngine& engine) : engine_(engine) {}

TimerCore::~TimerCore()
{
    releaseAll();
}

TimerItem* TimerCore::create(const char* name, float period, const char* userData)
{
    return add(name, period, userData, false);
}

TimerItem* TimerCore::createSystem(const char* name, float period, const char* userData)
{
    return add(name, period, userData, true);
}

// A null name passes the duplicate check, because find returns null for it, and the constructor
// then supplies NullTimerName. The set owns the timer; holding it by pointer keeps its address
// fixed when handlers make the list grow.
TimerItem* TimerCore::add(const char* name, float period, const char* userData, bool system)
{
    if (find(name)) {
        engine_.logCallSite();
        engineLog().gameError("Cannot create timer [%s]. This identifier already in use", name);
        return nullptr;
    }
    timers_.push_back(std::make_unique<TimerItem>(TimerItem::Key{}, engine_, name, period, userData, system));
    return timers_.back().get();
}

TimerItem* TimerCore::find(const char* name, std::size_t* index) const
{
    if (!name) {
        engineLog().gameError("Can't find timer with NULL name.");
        return nullptr;
    }
    // Stopped timers that still hold a slot are found too, so their names stay taken until the
    // removal pass.
    for (std::size_t i = 0; i < timers_.size(); ++i) {
        if (timers_[i]->name_ == name) {
            if (index)
                *index = i;
            return timers_[i].get();
        }
    }
    return nullptr;
}

TimerItem* TimerCore::get(const char* name) const
{
    TimerItem* timer = find(name);
    if (!timer) {
        engine_.logCallSite();
        engineLog().gameError(" Cannot find timer [%s]", printable(name));
    }
    return timer;
}

bool TimerCore::test(const char* name) const
{
    return find(name) != nullptr;
}

// "onRelease" runs during this call, but the timer is not erased, so test still finds the name and
// create refuses it until update's removal pass. A call from one of the timer's own handlers is
// refused.
bool TimerCore::remove(const char* name)
{
    TimerItem* timer = find(name);
    if (!timer) {
        engine_.logCallSite();
        engineLog().gameError(" Cannot delete timer [%s]. Timer with requested name not found", printable(name));
        return false;
    }
    if (timer->inEvent_) {
        engine_.logCallSite();
        engineLog().gameError("Timer Core remove_element(): Timer '%s' CAN'T delete inside self event handler [%s]",
                              timer->name_.c_str(), timer->handlers_.get(static_cast<int>(S_EVENT::onAction)));
        return false;
    }
    timer->stop();
    return true;
}

// A period of 2.0 with 0.5 elapsed counts as 1.5; a one-shot that has fired but is not yet removed
// counts as 0.
double TimerCore::nextDue() const
{
    double soonest = std::numeric_limits<double>::infinity();
    for (const auto& timer : timers_) {
        if (timer->period_ >= 0.0)
            soonest = std::min(soonest, std::max(0.0, timer->period_ - timer->elapsed_));
    }
    return soonest;
}

void TimerCore::update(const CurrentTime& time)
{
    // Timers that handlers append are stepped in the same pass.
    for (std::size_t i = 0; i < timers_.size(); ++i)
        timers_[i]->update(time);

    // Removal waits until the stepping loop is done, so no slot shifts under its index. The size
    // is read again each round because a release handler can append timers.
    for (std::size_t i = 0; i < timers_.size();) {
        TimerItem& timer = *timers_[i];
        if (!timer.finished()) {
            ++i;
            continue;
        }
        // This can happen when update is called from within a handler; deleting the timer then
        // would destroy an object whose fire call has yet to return.
        if (timer.inEvent_) {
            engineLog().gameError("Timer Core remove(): Timer '%s' CAN'T delete inside self event handler: "
                                  "\r\n\r\nSCRIPT RECURSION????",
                                  timer.name_.c_str());
            ++i;
            continue;
        }
        // A stopped timer has had its "onRelease" already.
        timer.release();
        // The handler may have appended timers; this one is still at slot i.
        std::swap(timers_[i], timers_.back());
        // The former last timer now sits at slot i, so i does not advance: removing A from [A, B,
        // C] leaves [C, B], and C is tested next.
        timers_.pop_back();
    }
}

void TimerCore::deleteAll()
{
    if (debug)
        engineLog().gameInfo("Timer Core: All timers DELETED");
    timers_.clear();
}

void TimerCore::releaseAll()
{
    if (!timers_.empty()) {
        engineLog().error("Found unreleased timers:");
        for (std::size_t i = 0; i < timers_.size(); ++i)
            engineLog().error("\t%i: [%s]", static_cast<int>(i), timers_[i]->name_.c_str());
    }
    deleteAll();
    timers_.shrink_to_fit();
}

int TimerCore::save(DataStream& stream) const
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(timers_.size()))))
        return total;
    // Timers stopped but not yet removed are written as well, which keeps the records in step with
    // the count.
    for (const auto& timer : timers_) {
        if (!streamio::accumulate(total, timer->save(stream)))
            break;
    }
    return total;
}

int TimerCore::load(DataStream& stream)
{
    uint32_t count = 0;
    int total = 0;
    if (!streamio::accumulate(total, streamio::read(stream, count)))
        return total;
    // The count is not trusted for the allocation: a damaged one ends at the stream's end.
    std::vector<std::unique_ptr<TimerItem>> timers;
    for (uint32_t i = 0; i < count; ++i) {
        auto timer = std::make_unique<TimerItem>(TimerItem::Key{}, engine_);
        if (!streamio::accumulate(total, timer->load(stream)))
            return total;
        timers.push_back(std::move(timer));
    }
    // Reached only after every record was read; the timers held before are destroyed here without
    // "onRelease".
    timers_ = std::move(timers);
    return total;
}

TimerCoreAPI::TimerCoreAPI(TimerCore* global, SceneLookup scene) : global_(global), scene_(std::move(scene)) {}

// The lookup runs on each call, so the result follows a change of scene. An empty lookup counts as
// having no scene.
TimerCore* TimerCoreAPI::get() const
{
    TimerCore* timers = scene_ ? scene_() : nullptr;
    if (!timers) {
        engineLog().error("Can't get timers interface: Create scene first");
        engineLog().gameError("Can't use scene timers: Create scene first");
    }
    return timers;
}
