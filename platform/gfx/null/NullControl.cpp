/*
 * Keeps the state that the null backend's Apis and devices share through one Control: the call
 * log, injected failures, device-loss state, object ids and default-pool totals. A Call asks
 * injected() when it starts and hands its text to record() when it ends; log(), logged() and
 * callCount() read the result. This state is read and changed under one mutex. A ready-made
 * adapter configuration, the log's object ids and the registration of the backend as "null" are
 * provided here too.
 */
#include <algorithm>

#include "platform/gfx/null/NullGfx.h"
#include "platform/gfx/null/NullResources.h"

namespace platform::gfx::null {

// Builds a configuration with fixed-function capabilities only. NullApi answers from these lists,
// so a format or mode left out here is refused there.
AdapterConfig standardAdapter(std::string description) {
    AdapterConfig a;
    a.identifier.driver = "null";
    a.identifier.description = std::move(description);
    a.identifier.deviceName = "null0";
    a.identifier.vendorId = 0x1AF4;
    a.identifier.deviceId = 0x0001;
    a.desktop = {1280, 1024, 60, Format::X8R8G8B8};
    // Seven sizes at two rates give 14 modes, each size with 60 before 75. This order is what
    // EnumAdapterModes indexes: mode 0 is 640 by 480 at 60 and mode 3 is 800 by 600 at 75.
    for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}, {1280u, 720u}, {1280u, 1024u},
                        {1600u, 900u}, {1920u, 1080u}})
        for (std::uint32_t hz : {60u, 75u}) a.modes.push_back({w, h, hz, Format::X8R8G8B8});

    Caps& c = a.caps;
    c.caps2 = caps::CAPS2_FULLSCREENGAMMA | caps::CAPS2_CANAUTOGENMIPMAP;
    c.presentationIntervals = present::INTERVAL_ONE | present::INTERVAL_TWO | present::INTERVAL_IMMEDIATE;
    c.devCaps = caps::DEVCAPS_HWTRANSFORMANDLIGHT;
    c.primitiveMiscCaps = caps::PMISCCAPS_CULLNONE | caps::PMISCCAPS_CULLCW | caps::PMISCCAPS_CULLCCW |
                          caps::PMISCCAPS_COLORWRITEENABLE | caps::PMISCCAPS_BLENDOP | caps::PMISCCAPS_TSSARGTEMP |
                          caps::PMISCCAPS_SEPARATEALPHABLEND;
    c.rasterCaps = caps::PRASTERCAPS_FOGVERTEX | caps::PRASTERCAPS_FOGTABLE | caps::PRASTERCAPS_FOGRANGE |
                   caps::PRASTERCAPS_MIPMAPLODBIAS | caps::PRASTERCAPS_ANISOTROPY | caps::PRASTERCAPS_SCISSORTEST |
                   caps::PRASTERCAPS_DEPTHBIAS | caps::PRASTERCAPS_SLOPESCALEDEPTHBIAS;
    c.textureCaps = caps::PTEXTURECAPS_ALPHA | caps::PTEXTURECAPS_CUBEMAP | caps::PTEXTURECAPS_MIPMAP |
                    caps::PTEXTURECAPS_MIPCUBEMAP | caps::PTEXTURECAPS_PROJECTED;
    c.textureFilterCaps = caps::PTFILTERCAPS_MINFPOINT | caps::PTFILTERCAPS_MINFLINEAR |
                          caps::PTFILTERCAPS_MINFANISOTROPIC | caps::PTFILTERCAPS_MIPFPOINT |
                          caps::PTFILTERCAPS_MIPFLINEAR | caps::PTFILTERCAPS_MAGFPOINT |
                          caps::PTFILTERCAPS_MAGFLINEAR | caps::PTFILTERCAPS_MAGFANISOTROPIC;
    c.cubeTextureFilterCaps = c.textureFilterCaps;
    c.textureAddressCaps = caps::PTADDRESSCAPS_WRAP | caps::PTADDRESSCAPS_MIRROR | caps::PTADDRESSCAPS_CLAMP |
                           caps::PTADDRESSCAPS_BORDER | caps::PTADDRESSCAPS_INDEPENDENTUV |
                           caps::PTADDRESSCAPS_MIRRORONCE;
    c.alphaCmpCaps = caps::PCMPCAPS_ALL;
    c.textureOpCaps = (1u << 26) - 2;  // every operation DISABLE .. LERP
    c.stencilCaps = 0xFF;
    c.maxTextureWidth = c.maxTextureHeight = 4096;
    c.maxTextureAspectRatio = 4096;
    c.maxAnisotropy = 16;
    c.maxTextureBlendStages = kMaxTextureStages;
    c.maxSimultaneousTextures = kMaxTextureStages;
    c.maxActiveLights = kMaxLights;
    c.maxUserClipPlanes = kMaxClipPlanes;
    c.maxVertexBlendMatrices = 4;
    c.maxPointSize = 64.0f;
    c.maxPrimitiveCount = 0xFFFFF;
    c.maxVertexIndex = 0xFFFFFF;
    c.maxStreams = 16;
    c.maxStreamStride = 255;
    // Version 0 for both stages reports no programmable shader support.
    c.vertexShaderVersion = 0;
    c.pixelShaderVersion = 0;
    c.numSimultaneousRTs = 1;

    // A8R8G8B8 is allowed as a back buffer although the modes are all X8R8G8B8, because adapter
    // and back buffer formats are checked against separate lists.
    a.backBufferFormats = {Format::X8R8G8B8, Format::A8R8G8B8};
    a.depthFormats = {Format::D16, Format::D24X8, Format::D24S8, Format::D32};
    a.textureFormats = {Format::A8R8G8B8, Format::X8R8G8B8, Format::R5G6B5,   Format::A1R5G5B5, Format::X1R5G5B5,
                        Format::A4R4G4B4, Format::A8,       Format::L8,       Format::A8L8,     Format::DXT1,
                        Format::DXT3,     Format::DXT5,     Format::R32F,     Format::A16B16G16R16F};
    a.renderTargetFormats = {Format::A8R8G8B8, Format::X8R8G8B8, Format::R5G6B5, Format::A8,
                             Format::R32F,     Format::A16B16G16R16F};
    a.multiSamples = {{0, 1}, {2, 2}, {4, 2}};
    // 128 << 20 is 134217728, that is 128 MiB, computed in 64 bits.
    a.videoMemory = std::int64_t{128} << 20;
    return a;
}

// Returns a copy made under the lock, so the caller can walk it while other calls are still being
// recorded.
std::vector<std::string> Control::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void Control::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

// Matches a whole record, arguments included. A failed call ends in " = " and the result's name,
// so its text without that ending doesn't match.
bool Control::logged(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::find(log_.begin(), log_.end(), text) != log_.end();
}

// Counts records that start with the name directly followed by "(", so "Set" doesn't count
// "SetX(1)". Arguments and results are ignored, which means failed calls count too. The size test
// comes first because it keeps the index of the "(" inside the record.
std::size_t Control::callCount(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(), [&](const std::string& record) {
        return record.size() > name.size() && record.compare(0, name.size(), name) == 0 && record[name.size()] == '(';
    }));
}

// Replaces any earlier setting for the name instead of adding to it, so a count of 0 cancels a
// pending failure. With a count of 2, the next two calls of that name get the result and the third
// runs normally.
void Control::failCall(std::string name, unsigned times, Result result) {
    std::lock_guard lock(mutex_);
    failures_[std::move(name)] = {times, result};
}

// The epoch only grows, so a holder of an older value can tell that a loss has happened since.
// Each loss also withdraws an earlier allowRecreate(), which must then be called again.
void Control::loseDevices() {
    std::lock_guard lock(mutex_);
    ++lossEpoch_;
    recreateAllowed_ = false;
}

void Control::allowRecreate() {
    std::lock_guard lock(mutex_);
    recreateAllowed_ = true;
}

void Control::setMinimumFrameTime(double seconds) {
    std::lock_guard lock(mutex_);
    minimumFrameTime_ = seconds;
}

double Control::minimumFrameTime() const {
    std::lock_guard lock(mutex_);
    return minimumFrameTime_;
}

unsigned Control::liveDevices() const {
    std::lock_guard lock(mutex_);
    return liveDevices_;
}

// The recording switch is read again here, so a call that began while recording is dropped if
// recording has stopped by the time it ends.
void Control::record(std::string text) {
    if (!recording()) return;
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(text));
}

// Uses up one pending failure for the name, whether or not the Control is recording. Each Call
// asks once, in its constructor; asking again would consume a second failure.
Result Control::injected(std::string_view name) {
    std::lock_guard lock(mutex_);
    // Spares the usual case, with nothing injected, from building a string key for the lookup.
    if (failures_.empty()) return Result::Ok;
    auto it = failures_.find(std::string(name));
    if (it == failures_.end() || it->second.first == 0) return Result::Ok;
    --it->second.first;
    return it->second.second;
}

std::uint64_t Control::lossEpoch() const {
    std::lock_guard lock(mutex_);
    return lossEpoch_;
}

bool Control::recreateAllowed() const {
    std::lock_guard lock(mutex_);
    return recreateAllowed_;
}

void Control::deviceCreated() {
    std::lock_guard lock(mutex_);
    ++liveDevices_;
}

// Must be paired with an earlier deviceCreated(): the count is unsigned and would wrap below 0.
void Control::deviceDestroyed() {
    std::lock_guard lock(mutex_);
    --liveDevices_;
}

// Hands out the current value and then advances it under the lock, so objects sharing this Control
// get different ids.
std::uint32_t Control::nextId() {
    std::lock_guard lock(mutex_);
    return nextId_++;
}

// An adapter with no entry reads as 0, and the lookup doesn't create one.
std::int64_t Control::defaultPoolBytes(std::uint32_t adapter) const {
    std::lock_guard lock(mutex_);
    auto it = defaultPoolBytes_.find(adapter);
    return it == defaultPoolBytes_.end() ? 0 : it->second;
}

// The first use for an adapter starts from 0. The amount is signed, so a negative one lowers the
// total.
void Control::addDefaultPoolBytes(std::uint32_t adapter, std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    defaultPoolBytes_[adapter] += bytes;
}

namespace {

// Gives "0" for null, "#7" for a null-backend object with id 7, and "?" for an object that isn't a
// NullObject. The cast goes sideways from the public interface to NullObject, so it needs the
// run-time type check.
template <class T>
std::string idText(const T* object) {
    if (!object) return "0";
    const auto* null = dynamic_cast<const NullObject*>(object);
    return null ? "#" + std::to_string(null->id()) : "?";
}

}  // namespace

// These overloads let appendArg log objects by id instead of by address, which would differ from
// run to run.
std::string idOf(const Resource* object) { return idText(object); }
std::string idOf(const VertexDeclaration* object) { return idText(object); }
std::string idOf(const Shader* object) { return idText(object); }

// The factory holds its own reference to the Control, so the Apis it creates share one log and one
// set of failures. If control is null, createApi gives each Api a separate new one.
void registerBackend(std::shared_ptr<Control> control) {
    platform::gfx::registerBackend("null", [control] { return createApi(control); });
}

}  // namespace platform::gfx::null
