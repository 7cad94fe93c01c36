// A scene's sky: its parts, its registration with the sky entry, its weather and
// light mode, the per-frame update of the clouds and the atmosphere, and its
// saved record.

#include "scene/SceneSky.h"

#include <bit>
#include <cmath>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "render/RenderCore.h"

namespace {

// Indexed by SceneSky::Part, so the order here and in the flag table below must follow that enum.
constexpr const char* SkyPartNames[SceneSky::PartCount] = {"sky_main", "sky_clouds", "sky_rain", "sky_fog"};
// The reference flag of each part: set on all but the rain clouds.
constexpr uint8_t SkyPartFlags[SceneSky::PartCount] = {1, 1, 0, 1};

// Weather and light mode share one range, so this test serves both setters and the loaded record:
// 0 and 3 pass, -1 and 4 fail.
bool validSkyIndex(int32_t value)
{
    return value >= 0 && value <= 3;
}

} // namespace

SceneSky::SceneSky(SkyDataManager::Slot& entry) : entry_(entry)
{
    // The constructor only describes the parts and keeps a reference to the entry, which must
    // outlive the sky; registering waits for push().
    for (int index = 0; index < PartCount; ++index)
        parts_[static_cast<std::size_t>(index)].set(SkyPartNames[index], texturereference::Flat,
                                                    texturereference::AddressTile, texturereference::AddressTile,
                                                    SkyPartFlags[index]);
}

SceneSky::~SceneSky()
{
    // The parts go back first, while their manager is still known. The checks below only log, so
    // the owner has to pop the sky before destroying it.
    releaseParts();
    if (flags & PushedBit)
        engineLog().error("Deallocate scene sky before destructor call");
    if (flags & RegisteredBit)
        engineLog().error("Unregister scene sky before destructor call");
}

bool SceneSky::push()
{
    if (!pushResourceReference(entry_, *this, SkyReferenceTexts))
        return engineLog().error("Can't register sky [%s]", entry_.entry.name);
    // Set only once the registration has succeeded; a refused push leaves the flags as they were.
    flags |= PushedBit;
    return true;
}

bool SceneSky::pop()
{
    // The parts are given up before the reference is dropped, and stay released when the pop is
    // refused; PushedBit then remains set.
    releaseParts();
    if (!popResourceReference(entry_, *this, SkyReferenceTexts))
        return engineLog().error("Can't pop sky [%s]", entry_.entry.name);
    flags &= ~PushedBit;
    return true;
}

void SceneSky::releaseParts()
{
    // The manager is recorded by the two render methods. Null means none has been recorded since
    // the last release, so a repeated call, as from pop() and then the destructor, does nothing.
    if (!partsManager_)
        return;
    for (TextureHandlerRef& part : parts_)
        part.release(*partsManager_, false);
    partsManager_ = nullptr;
}

void SceneSky::setVisible(bool show)
{
    if (show == visible())
        return;
    if (show) {
        flags &= ~HiddenBit;
        return;
    }
    flags |= HiddenBit;
    GameCore::instance().render().weather().releaseSkySphere();
    pop();
}

bool SceneSky::setWeather(int32_t weather)
{
    if (!validSkyIndex(weather))
        return engineLog().error("Sky [%s]: weather %i is not 0 to 3", entry_.entry.name, weather);
    weather_ = static_cast<SkyWeather>(weather);
    return true;
}

bool SceneSky::setLightMode(int32_t mode)
{
    if (!validSkyIndex(mode))
        return engineLog().error("Sky [%s]: light mode %i is not 0 to 3", entry_.entry.name, mode);
    lightMode_ = static_cast<SkyLightMode>(mode);
    return true;
}

const SkySettings* SceneSky::record()
{
    ResourceEntry<Q7SkyDataInstance>& held = entry_.entry;
    // An entry marked unavailable is not asked to load; otherwise the header is loaded here, on
    // first use.
    if (!held.has(ResourceEntryBase::headerLoaded)) {
        if (held.has(ResourceEntryBase::unavailable) || !held.loadHeader())
            return nullptr;
    }
    // A loaded header does not prove that there is an instance, so the data pointer is tested
    // separately.
    return held.data ? &held.data->settings(weather_, lightMode_) : nullptr;
}

bool SceneSky::update(const CurrentTime& time)
{
    const SkySettings* found = record();
    if (!found)
        return false;
    const SkySettings& r = *found;
    const auto dt = static_cast<float>(time.game.delta);
    // V drifts at a tenth of the speed of U: with a speed of 0.5 and a delta of 0.02 s, U grows by
    // 0.01 and V by 0.001.
    cloudOffsetU_ += r[SkySettings::CloudsSpeed] * dt;
    cloudOffsetV_ += r[SkySettings::CloudsSpeed] * dt * 0.1f;

    RenderCore& render = GameCore::instance().render();
    SkyAtmosphere& sky = render.skyAtmosphere;
    // The record holds these values in consecutive fields, so the first field plus i addresses
    // each one.
    for (std::size_t i = 0; i < sky.depthOfField.size(); ++i)
        sky.depthOfField[i] = r[SkySettings::DepthOfField + static_cast<int>(i)];
    for (std::size_t i = 0; i < 3; ++i) {
        sky.bloom[i] = r[SkySettings::Bloom + static_cast<int>(i)];
        sky.fogColor[i] = r[SkySettings::HorizonColor + static_cast<int>(i)];
    }
    sky.fogStart = r[SkySettings::FogStart];
    sky.fogEnd = r[SkySettings::FogEnd];
    // The camera's depth-of-field block starts each frame from the sky's values.
    GameCore::instance().depthOfField() = sky.depthOfField;
    // Comes after the assignments above so that it publishes this frame's values.
    render.publishSkyAtmosphere();
    return true;
}

int SceneSky::write(DataStream& stream) const
{
    // This order is the saved format and must match the indexes used in read(). Floats are stored
    // as their bit patterns, so they return exactly.
    const uint32_t words[5] = {std::bit_cast<uint32_t>(cloudOffsetU_), std::bit_cast<uint32_t>(cloudOffsetV_), flags,
                               static_cast<uint32_t>(weather_), static_cast<uint32_t>(lightMode_)};
    int total = 0;
    for (uint32_t word : words) {
        const int moved = streamio::write(stream, word);
        if (moved < 0)
            return moved;
        total += moved;
    }
    return total;
}

int SceneSky::read(DataStream& stream)
{
    // All five words are collected first and members are assigned only after the checks, so a
    // short or invalid record leaves the sky unchanged.
    uint32_t words[5] = {};
    int total = 0;
    for (uint32_t& word : words) {
        const int moved = streamio::read(stream, word);
        if (moved < 0)
            return moved;
        total += moved;
    }
    const float u = std::bit_cast<float>(words[0]);
    const float v = std::bit_cast<float>(words[1]);
    const auto weather = static_cast<int32_t>(words[3]);
    const auto mode = static_cast<int32_t>(words[4]);
    if (!std::isfinite(u) || !std::isfinite(v) || !validSkyIndex(weather) || !validSkyIndex(mode)) {
        engineLog().error("Sky [%s]: saved record out of range", entry_.entry.name);
        return -1;
    }
    cloudOffsetU_ = u;
    cloudOffsetV_ = v;
    // Registration belongs to the running sky, not to the save: a stored 0xC loses PushedBit (0x4)
    // and keeps HiddenBit (0x8).
    flags = words[2] & ~(RegisteredBit | PushedBit);
    weather_ = static_cast<SkyWeather>(weather);
    lightMode_ = static_cast<SkyLightMode>(mode);
    return total;
}
