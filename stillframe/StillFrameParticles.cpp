/*
 * Runs one particle effect as a layer of a still-frame item, turning screen pixels with y down
 * into particle units with y up. setParticle() creates and starts the particle, update() lets
 * timed effects pause or resume it, rebuilds its emission points from the mask's alpha and moves
 * it with the item, and draw() renders it when its order comes up. The particle is owned here, and
 * replacing, resetting or destroying it goes through release(), which pops it before letting it
 * go.
 */
#include "stillframe/StillFrameParticles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/ImageBuffer.h"
#include "core/Logger.h"
#include "core/Random.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "render/RenderCore.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScriptDataItem.h"

namespace {

constexpr float SfParticleScreenHeight = 768.0f;
constexpr float SfParticleUnit = 0.01f;

// Brings a texture coordinate into (0, 1].
float sfUnitCoordinate(float value)
{
    // Only values above 1 are reduced: 2.25 becomes 0.25, while 1.0 stays 1.0, so the extent of a
    // full picture does not collapse to zero. Zero and negative values pass unchanged.
    while (value > 1.0f)
        value -= 1.0f;
    return value;
}

} // namespace

// The index returned is also the bit position used in the play and pause sets and the number
// passed to testEffect().
int32_t stillFrameEffectByWord(std::string_view word)
{
    const std::string lower = asciiLowerCase(word);
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(StillFrameEffectWords)); ++i)
        if (lower == StillFrameEffectWords[i])
            return i;
    return -1;
}

StillFrameEmissionRandom StillFrameEmissionRandom::game()
{
    return {[] { return gameRand(); }, [] { return randomFloat(); }, [](std::span<int> out) { gameRandFill(out); }};
}

void StillFrameEmissionRandom::fill(std::span<int> out) const
{
    if (runs) {
        runs(out);
        return;
    }
    for (int& value : out)
        value = rand();
}

StillFrameParticles::StillFrameParticles() : random(StillFrameEmissionRandom::game())
{
}

StillFrameParticles::~StillFrameParticles()
{
    release();
}

void StillFrameParticles::reset()
{
    release();
    x = y = 0.0f;
    maskPower = 0.0f;
    playEffects = pauseEffects = 0;
    mask.reset();
}

void StillFrameParticles::release()
{
    if (!particle_)
        return;
    if (particle_->hasFlag(particleflags::Pushed))
        particle_->pop(0);
    particle_->release();
    particle_.reset();
}

// The angle is negated because y changes direction. For an item at (100, 200) with offset (50, 20)
// the translation is (1.5, 5.48): 150 pixels across and 768 - 220 = 548 pixels up, each times
// 0.01.
Matrix43 StillFrameParticles::particleMatrix(float itemX, float itemY, float angle, float ox, float oy)
{
    Matrix43 m = Matrix43::identity();
    m.setRotationAxisAngle(-angle * DegreesToRadians, 0.0f, 0.0f, 1.0f);
    m.translation() =
        Vector{(itemX + ox) * SfParticleUnit, (SfParticleScreenHeight - (itemY + oy)) * SfParticleUnit, 0.0f};
    return m;
}

bool StillFrameParticles::setParticle(StillFrameScriptDataItem& item, const char* name)
{
    const std::string key = asciiLowerCase(std::string_view(name ? name : "").substr(0, 127));
    // Asking again for the running particle changes nothing: it is not restarted, and its origin
    // and pause state stay as they are.
    if (particle_ && particle_->dataSlot && key == particle_->dataSlot->entry.name)
        return true;
    if (key.empty()) {
        release();
        if (RenderCore* render = item.data().services().render; render && mask.texture.handler)
            mask.release(render->textures());
        playEffects = pauseEffects = 0;
        return true;
    }
    release();
    // The origin is relative to the item's corner and is taken from its size now; update() does
    // not recompute it when the item is resized.
    x = item.rect.width * 0.5f;
    y = item.rect.height * 0.5f;
    RenderCore* render = item.data().services().render;
    ParticleDataManager* manager = render ? particleDataManager(*render) : nullptr;
    if (manager)
        particle_ = Particle::createForStillFrame(false, manager->request(key.c_str(), true), item.name());
    if (!particle_)
        return engineLog().error("SF[%s]->setParticle: Can't create particle [%s]", item.name(), key.c_str());
    // This points into the item's own picture, so the item has to outlive the particle.
    particle_->sourceTexture = &item.image.texture;
    const Matrix43 m = particleMatrix(item.rect.x, item.rect.y, item.rect.angle, x, y);
    if (!particle_->initialize(m, false, CurrentTime(-1.0))) {
        particle_.reset();
        return engineLog().error("SF[%s]->setParticle: Can't initialize particle [%s]", item.name(), key.c_str());
    }
    if (!particle_->hasFlag(particleflags::Pushed) && !particle_->push()) {
        particle_->release();
        particle_.reset();
        return engineLog().error("SF[%s]->setParticle: Can't push particle [%s]", item.name(), key.c_str());
    }
    if (!particle_->hasFlag(particleflags::Shown))
        particle_->setVisible(true, false);
    if (particle_->hasFlag(particleflags::Paused))
        particle_->setPause(false, false);
    // Particles whose name ends in "bg" are marked for a pre-roll.
    if (key.size() >= 2 && key.compare(key.size() - 2, 2, "bg") == 0)
        particle_->flags |= particleflags::PreRollPending;
    return true;
}

bool StillFrameParticles::pause(bool paused)
{
    if (!particle_)
        return false;
    // Resuming restarts the layers even if the particle was not paused, so pause(false) also works
    // as a restart. Pausing twice has no further effect.
    if (particle_->hasFlag(particleflags::Paused) != paused) {
        particle_->setPause(paused, true);
        if (!paused)
            particle_->restartLayers();
    } else if (!paused) {
        particle_->restartLayers();
    }
    return true;
}

bool StillFrameParticles::setEffect(const StillFrameScriptDataItem& item, const char* word, bool play)
{
    const int32_t effect = stillFrameEffectByWord(word ? word : "");
    if (effect < 0)
        return engineLog().error("Can't set undefined effect [%s] for [%s] Sf particle", word ? word : "", item.name());
    // An effect is kept in one set at most, so it cannot ask for both play and pause. "hide" has
    // index 2 and so uses bit 4.
    const uint32_t bit = 1u << effect;
    uint32_t& on = play ? playEffects : pauseEffects;
    uint32_t& off = play ? pauseEffects : playEffects;
    on |= bit;
    off &= ~bit;
    return true;
}

void StillFrameParticles::buildEmission(std::vector<Vector>& points, const std::function<int32_t(float, float)>& alpha,
                                        const StillFrameRect& rect, float ox, float oy, float u, float v, float du,
                                        float dv, const StillFrameEmissionRandom& draws)
{
    points.clear();
    u = sfUnitCoordinate(u);
    v = sfUnitCoordinate(v);
    du = sfUnitCoordinate(du);
    dv = sfUnitCoordinate(dv);
    const float hw = rect.width * 0.5f;
    const float hh = rect.height * 0.5f;
    const Matrix43 turn = particleMatrix(0.0f, 0.0f, rect.angle, 0.0f, 0.0f);
    // Each step covers two pixels, so a width of 100 gives 50 columns. Column 10 samples the mask
    // at u + 0.2 * du and, after the jitter, lands between 19 and 21 pixels from the left.
    for (int i = 0; static_cast<float>(i) < hw; ++i) {
        for (int j = 0; static_cast<float>(j) < hh; ++j) {
            const int32_t a = alpha(u + static_cast<float>(i) * du / hw, v + static_cast<float>(j) * dv / hh);
            // The draw gives 0 to 254, so alpha 254 or more passes every time and alpha 127 passes
            // for 128 of the 255 values. Transparent cells are skipped before drawing and use up
            // no random number.
            if (a == 0 || draws.rand() % 255 > a)
                continue;
            // Two separate statements fix the order of the draws, so the same sequence gives the
            // same points.
            const float r1 = draws.unit();
            const float r2 = draws.unit();
            const float px = 2.0f * static_cast<float>(i) + 2.0f * r1 - 1.0f;
            const float py = 2.0f * static_cast<float>(j) + 2.0f * r2 - 1.0f;
            // The y term is subtracted from the origin, which flips it to point upwards.
            const Vector local{px - ox - rect.rx, oy - py - rect.ry, 0.0f};
            points.push_back(rotated(local, turn) * SfParticleUnit);
        }
    }
    // Point k modulo count is swapped with a random one, for k below five times
    // the count; the draws come in runs of a few thousand.
    const auto count = static_cast<uint32_t>(points.size());
    constexpr uint32_t RunLength = 4096;
    std::array<int, RunLength> run{};
    // With no points the loop does not run, so the modulo by count is never reached. 1000 points
    // need 5000 swaps, drawn as runs of 4096 and 904; `at` follows k modulo count across the runs
    // without a division.
    for (uint32_t k = 0, at = 0; k < 5 * count;) {
        const uint32_t length = std::min(RunLength, 5 * count - k);
        const std::span<int> values(run.data(), length);
        draws.fill(values);
        for (int value : values) {
            std::swap(points[at], points[static_cast<uint32_t>(value) % count]);
            at = at + 1 == count ? 0 : at + 1;
        }
        k += length;
    }
}

void StillFrameParticles::update(StillFrameScriptDataItem& item, const CurrentTime& time)
{
    if (!particle_ || !item.visible())
        return;
    if (playEffects || pauseEffects) {
        for (int32_t i = 0; i < StillFrameEffectCount; ++i) {
            const uint32_t bit = 1u << i;
            // Read anew for each effect, because an earlier one in this loop may just have paused
            // or resumed the particle.
            const bool paused = particle_->hasFlag(particleflags::Paused);
            if (paused && (playEffects & bit) && item.effect.testEffect(i))
                pause(false);
            else if (!paused && (pauseEffects & bit) && item.effect.testEffect(i))
                pause(true);
        }
    }
    if ((particle_->flags & particleflags::Live) != particleflags::Live)
        return;
    // Emptied even when no new points follow, so a paused particle or one without a mask does not
    // keep last frame's points.
    particle_->emitterPositions.clear();
    bool layerOn = false;
    for (const auto& layer : particle_->layers)
        layerOn = layerOn || (layer->flags & particlelayerflags::Enabled);
    const ImageBuffer* picture = mask.currentImage();
    if (picture && picture->pixels() && !particle_->hasFlag(particleflags::Paused) && layerOn) {
        const auto alpha = [this](float pu, float pv) { return mask.pixelAlpha(pu, pv); };
        buildEmission(particle_->emitterPositions, alpha, item.rect, x, y, item.image.u, item.image.v, item.image.du,
                      item.image.dv, random);
        particle_->density = maskPower;
    }
    // The first sub-step still runs with the previous matrix; the late one sees the item's new
    // position.
    particle_->updateSubStep(time, 0);
    particle_->setMatrix(particleMatrix(item.rect.x, item.rect.y, item.rect.angle, x, y));
    particle_->updateSubStepLate(time, 0);
}

int32_t StillFrameParticles::draw(int32_t drawnOrder, const CurrentTime& time, const std::function<void()>& flush)
{
    // With order 5, a call for 3 answers 5 so the caller knows what is still to come, a call for 5
    // draws, and a call for 7 answers NothingLeft.
    if (!particle_ || order < drawnOrder)
        return NothingLeft;
    if (order > drawnOrder)
        return order;
    particle_->updateFrame(time, 0);
    particle_->updateRender(time, 0);
    if (particle_->hasFlag(particleflags::Drawn)) {
        // Pieces batched so far must reach the screen first to lie beneath the particle.
        if (flush)
            flush();
        particle_->renderLayers();
    }
    return NothingLeft;
}
