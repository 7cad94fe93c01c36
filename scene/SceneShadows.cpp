// A scene's shadows: the casters' projections with their fades, the ranking
// of the casters for the atlas cells, the projection matrices, the atlas and
// blur passes, the receivers' pass and the saved record.

#include "scene/SceneShadows.h"

#include <algorithm>
#include <cmath>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/ObjectRepository.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "model/Model.h"
#include "render/MaterialPasses.h"
#include "render/PostEffectSettings.h"
#include "render/RenderCore.h"
#include "render/RenderStateCache.h"
#include "render/SystemTextures.h"
#include "render/TextureHandlerRef.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "render/textures/ProcRenderTarget.h"
#include "scene/Light.h"
#include "scene/LightSetLibrary.h"

namespace {

// The blur's pixel shader.
constexpr int ShadowBlurPixelShader = 5;
// COLORWRITEENABLE with red, green, blue and alpha.
constexpr uint32_t AllChannelWrites = 15;
// The record of one projection in the saved form.
constexpr uint64_t ProjectionRecordSize = 64;

// Reduces a handle to its index bits. Casters, and the projections within a caster, are sorted and
// searched by this key, so two handles that differ only in their other bits count as the same
// entry.
uint32_t shadowKey(uint32_t handle)
{
    return handle & ObjectHandle::IndexMask;
}

// The object of a handle; none, quietly, for handle 0.
GameObject* shadowObject(uint32_t handle)
{
    return handle == 0 ? nullptr : ObjectHandle(handle).slot();
}

// A light view frame: z axis `forward`, origin `eye`; the x axis is level
// unless the view looks nearly straight up or down.
Matrix43 shadowLightFrame(const Vector& forward, const Vector& eye)
{
    // A helper axis parallel to `forward` would make the cross product zero and leave nothing to
    // normalize. For forward (0, 1, 0) the x axis is taken instead, which gives (0, 0, 1) for axis
    // 0 and (1, 0, 0) for axis 1.
    const Vector aux = std::fabs(forward.y) <= 0.707f ? Vector{0.0f, 1.0f, 0.0f} : Vector{1.0f, 0.0f, 0.0f};
    Matrix43 frame;
    frame.axis(0) = cross(aux, forward).normalized();
    frame.axis(1) = cross(forward, frame.axis(0)).normalized();
    // Stored without normalizing, so `forward` must come in at unit length; compute divides by the
    // length first.
    frame.axis(2) = forward;
    frame.translation() = eye;
    return frame;
}

// Finds the first record whose key is not below `key`. That may be the end or a record with a
// larger key, so callers compare keys before treating it as a match; otherwise it is the place to
// insert without breaking the ascending order.
template <typename Record>
auto findShadowKey(std::vector<Record>& records, uint32_t key, uint32_t Record::*field)
{
    return std::lower_bound(records.begin(), records.end(), key,
                            [field](const Record& r, uint32_t k) { return shadowKey(r.*field) < k; });
}

// The projection record's fields in stored order, through a streamio Writer
// or Reader; false once a step failed.
template <typename Stream, typename Projection>
bool projectionFields(Stream& s, Projection& p)
{
    // One template serves both directions, so the order of writing and reading can't drift apart.
    // The cell, matrix and depth range are not stored: update hands out the cell and compute works
    // out the other two.
    return s.field(p.direction) && s.field(p.eye) && s.field(p.flags) && s.field(p.casterHandle) &&
           s.field(p.lightHandle) && s.field(p.fade.value) && s.field(p.fade.from) && s.field(p.fade.to) &&
           s.field(p.fade.elapsed) && s.field(p.fade.duration);
}

// Used on reading, before a record is accepted: a NaN or infinity would otherwise pass into the
// fade and the light data.
bool shadowFiniteProjection(const ShadowProjection& p)
{
    return p.direction.finite() && p.eye.finite() && std::isfinite(p.fade.value) &&
           std::isfinite(p.fade.from) && std::isfinite(p.fade.to) && std::isfinite(p.fade.elapsed) &&
           std::isfinite(p.fade.duration);
}

} // namespace

// Looked up at each call instead of being kept as a pointer. The kind is checked before the cast
// because static_cast would accept another object without complaint.
Light* ShadowProjection::light() const
{
    GameObject* object = shadowObject(lightHandle);
    return object && object->kind() == GameObjectKind::Light ? static_cast<Light*>(object) : nullptr;
}

// Starts from the current value, so a fade reversed halfway doesn't jump. The duration is 1 /
// speed whatever the distance: speed 2 takes 0.5, from 0 to 1 as well as from 0.5 to 1. Speed 0
// sets the value at once; a negative elapsed time marks that no fade is running.
void ShadowProjection::fadeTo(float target, float speed)
{
    if (speed == 0.0f) {
        fade.elapsed = -1.0;
        fade.value = target;
        return;
    }
    fade.from = fade.value;
    fade.to = target;
    fade.duration = 1.0 / speed;
    fade.elapsed = 0.0;
}

// Moves one projection through its life. On entry StaleBit means the light was not collected this
// time; on return it means the projection can be erased. While a fade-out still runs the bit is
// therefore cleared again, and updateCaster sets it anew at the next update.
void ShadowProjection::updateFade(double delta, float speed)
{
    // Cells are dealt out afresh by each update, so last time's cell is dropped before any early
    // return.
    cellSize = 0;
    cellIndex = -1;
    if (!(flags & ActiveBit)) {
        if (flags & StaleBit)
            return;
        flags |= ActiveBit;
        if (fade.value != 1.0f)
            fadeTo(1.0f, speed);
    } else if (flags & StaleBit) {
        // The light is gone: fade out, staying until the value reaches 0.
        if (fade.to != 0.0f) {
            if (fade.value == 0.0f)
                fadeTo(0.0f, 0.0f);
            else
                fadeTo(0.0f, speed);
        }
        // The exact comparison works because a finished fade uses f = 1, which yields `to` itself.
        // The value is tested before it is advanced, so a projection that reaches 0 in this call
        // is retired in the next one.
        if (fade.value == 0.0f) {
            flags &= ~ActiveBit;
            return;
        }
        flags &= ~StaleBit;
    } else if (fade.to == 0.0f) {
        // The light came back while fading out.
        fadeTo(1.0f, speed);
    }
    if (fade.elapsed < 0.0)
        return;
    if (fade.duration == 0.0) {
        fade.value = 0.0f;
        fade.elapsed = -1.0;
        return;
    }
    // Linear blend over the elapsed share. Fading from 0.6 to 0 with duration 1, the value after
    // 0.5 is 0.3. An overshooting step is held at f = 1, and the fade is marked idle.
    fade.elapsed += delta;
    double f = fade.elapsed / fade.duration;
    if (f >= 1.0) {
        f = 1.0;
        fade.elapsed = -1.0;
        fade.duration = 0.0;
    }
    fade.value = static_cast<float>((1.0 - f) * fade.from + f * fade.to);
}

// Returns true when the size changed. The old cells are then dropped, since their fractions belong
// to the old size, and the caller must run layout.
bool ShadowAtlas::reset(int32_t targetWidth, int32_t targetHeight)
{
    if (targetWidth == width && targetHeight == height)
        return false;
    width = targetWidth;
    height = targetHeight;
    cells.clear();
    return true;
}

// Splits the atlas into square cells, largest first, starting at half the height. A size takes
// half of the remaining width, and the smallest takes all of it. With 1024 x 512 and minItem 128:
// size 256 fills x 0 to 511 with 2 x 2 cells, then size 128 fills x 512 to 1023 with 4 x 4, giving
// 20 cells.
void ShadowAtlas::layout(int32_t minItem)
{
    cells.clear();
    // At least 1, because halving ends at 0 and a limit of 0 would keep the loop running forever.
    const int32_t smallest = std::max(minItem, 1);
    int32_t x0 = 0;
    int32_t span = width;
    for (int32_t size = height / 2; size >= smallest; size /= 2) {
        const int32_t columns = size == smallest ? span : span / 2;
        // The index restarts for each size, so a cell is identified by size and index together.
        int32_t index = 0;
        for (int32_t x = x0; x + size <= x0 + columns; x += size) {
            for (int32_t y = 0; y + size <= height; y += size) {
                ShadowAtlasCell cell;
                cell.size = size;
                cell.index = index++;
                // Position and size are kept as fractions of the atlas: x 256 in a width of 1024
                // gives u = 0.25.
                cell.u = static_cast<float>(x) / static_cast<float>(width);
                cell.v = static_cast<float>(y) / static_cast<float>(height);
                cell.du = static_cast<float>(size) / static_cast<float>(width);
                cell.dv = static_cast<float>(size) / static_cast<float>(height);
                cells.push_back(cell);
            }
        }
        x0 += span / 2;
        span /= 2;
    }
}

// Takes the first free cell. As layout puts the large ones first, the order of the calls decides
// who gets the most resolution. When no cell is free the projection keeps the empty marks set by
// updateFade and is not drawn.
bool ShadowAtlas::assign(ShadowProjection& projection)
{
    for (ShadowAtlasCell& cell : cells) {
        if (cell.used)
            continue;
        cell.used = true;
        projection.cellSize = cell.size;
        projection.cellIndex = cell.index;
        projection.cell = {cell.u, cell.v, cell.du, cell.dv};
        return true;
    }
    return false;
}

void ShadowAtlas::freeAll()
{
    for (ShadowAtlasCell& cell : cells)
        cell.used = false;
}

// Owns the world adapter but only refers to the scene and the render core, which must both outlive
// it.
SceneShadows::SceneShadows(const GameObject& scene, RenderCore& render, std::unique_ptr<ShadowWorld> world)
    : scene_(scene), render_(render), world_(std::move(world))
{
}

// Null both when the slot has no current handler and when the handler has no texture yet, so
// callers need a single test.
const DXTextureHandler* SceneShadows::targetTexture(std::size_t slot) const
{
    const DXTextureHandler* handler = render_.systemTextures()[slot].currentHandler();
    return handler && handler->hasTexture() ? handler : nullptr;
}

SceneShadows::~SceneShadows()
{
    clear();
}

const ShadowTargetSettings& SceneShadows::settings() const
{
    return render_.shadowTargets;
}

// Inserting at the found position keeps the list sorted, which the bisection in findShadowKey
// depends on. A handle with an already registered index is logged and leaves the list unchanged.
bool SceneShadows::addCaster(uint32_t handle)
{
    auto at = findShadowKey(casters_, shadowKey(handle), &ShadowCaster::handle);
    if (at != casters_.end() && shadowKey(at->handle) == shadowKey(handle)) {
        const GameObject* object = shadowObject(handle);
        return engineLog().systemError("Shadow: Can't add shadow caster object [%s] to scene [%s]: Already registered",
                                       object ? object->name() : "null", scene_.name());
    }
    casters_.insert(at, ShadowCaster{handle, {}});
    return true;
}

bool SceneShadows::removeCaster(uint32_t handle)
{
    auto at = findShadowKey(casters_, shadowKey(handle), &ShadowCaster::handle);
    if (at == casters_.end() || shadowKey(at->handle) != shadowKey(handle))
        return false;
    casters_.erase(at);
    return true;
}

// Receivers are unsorted and compared by the whole handle, unlike casters, so the search is
// linear.
bool SceneShadows::addReceiver(uint32_t handle)
{
    if (std::find(receivers_.begin(), receivers_.end(), handle) != receivers_.end()) {
        const GameObject* object = shadowObject(handle);
        return engineLog().systemError(
            "Shadow: Can't add shadow receiver object [%s] to scene [%s]: Already registered",
            object ? object->name() : "null", scene_.name());
    }
    receivers_.push_back(handle);
    return true;
}

bool SceneShadows::removeReceiver(uint32_t handle)
{
    // The last entry fills the gap instead of shifting the rest, so the order of the receivers is
    // not kept.
    auto at = std::find(receivers_.begin(), receivers_.end(), handle);
    if (at == receivers_.end())
        return engineLog().error("Can't delete shadow receive [%08X]", handle);
    *at = receivers_.back();
    receivers_.pop_back();
    return true;
}

// Brings the projections in line with the lights that reach the model now. All are marked stale
// first, the collected lights clear their mark, and what stays marked has lost its light and fades
// out in updateFade.
void SceneShadows::updateCaster(ShadowCaster& caster, double delta)
{
    for (ShadowProjection& projection : caster.projections)
        projection.flags |= ShadowProjection::StaleBit;
    GameObject* model = shadowObject(caster.handle);
    uint32_t flags = 0, flags2 = 0;
    // Both visibility flags must be set, not just one of them. The main character casts nothing
    // while the camera is in Game mode.
    const bool casting =
        model && world_->modelFlags(*model, flags, flags2) &&
        (flags & (modelflag::PotentiallyVisible | modelflag::Shown)) ==
            (modelflag::PotentiallyVisible | modelflag::Shown) &&
        (flags2 & modelflag2::Active) &&
        !((flags & modelflag::MainCharacter) && GameCore::instance().effectiveCameraMode() == cameramode::Game);
    if (casting) {
        std::vector<uint32_t> lights;
        world_->collectShadowLights(*model, lights);
        for (const uint32_t light : lights) {
            // A light listed twice finds its own projection the second time and merely clears the
            // mark again, so no duplicate arises. Inserting at the found place keeps the
            // projections sorted by light.
            auto at = findShadowKey(caster.projections, shadowKey(light), &ShadowProjection::lightHandle);
            if (at != caster.projections.end() && shadowKey(at->lightHandle) == shadowKey(light))
                at->flags &= ~ShadowProjection::StaleBit;
            else
                caster.projections.insert(at, ShadowProjection(caster.handle, light));
        }
    } else {
        // A model that stops casting loses its projections at once, without the fade-out that a
        // lost light gets.
        caster.projections.clear();
    }
    for (ShadowProjection& projection : caster.projections)
        projection.updateFade(delta, 1.0f);
    // Still stale here are the projections with no fade left to run; the ones fading out had the
    // bit cleared by updateFade.
    std::erase_if(caster.projections,
                  [](const ShadowProjection& p) { return (p.flags & ShadowProjection::StaleBit) != 0; });
}

// Stricter than the test in updateCaster: it asks for InView and an active projection. A caster
// outside the view therefore keeps its projections and their fades, but gets no cell.
GameObject* SceneShadows::visibleCaster(const ShadowCaster& caster)
{
    if (std::none_of(caster.projections.begin(), caster.projections.end(),
                     [](const ShadowProjection& p) { return p.active(); }))
        return nullptr;
    GameObject* model = shadowObject(caster.handle);
    uint32_t flags = 0, flags2 = 0;
    if (!model || !world_->modelFlags(*model, flags, flags2))
        return nullptr;
    const bool shown = (flags & (modelflag::InView | modelflag::Shown)) == (modelflag::InView | modelflag::Shown) &&
                       (flags2 & modelflag2::Active);
    return shown ? model : nullptr;
}

// Smaller keys come first. The key is the distance to the camera plus penalties that push small
// models behind the others. At distance 5, a model below both limits gets 5 + 1000 + 10000 =
// 11005.
bool SceneShadows::casterPriority(const ShadowCaster& caster, float& key)
{
    GameObject* model = shadowObject(caster.handle);
    Vector camera;
    Matrix43 world;
    if (!model || !world_->cameraPosition(camera) || !model->worldMatrix(world))
        return false;
    key = (world.translation() - camera).length();
    const ShadowTargetSettings& s = settings();
    Vector min, max;
    if (s.minItemSize1 > 0.0f && s.minItemSize2 > 0.0f &&
        world_->computeShadowBounds(*model, min, max, Matrix43::identity())) {
        // The limits are compared with the squared diagonal: a box of 1 x 2 x 2 counts as 9, not
        // 3.
        const float diagonal = (max - min).lengthSquared();
        if (diagonal < s.minItemSize1)
            key += 1000.0f;
        if (diagonal < s.minItemSize2)
            key += 10000.0f;
    }
    return true;
}

// The order matters: updateCaster takes the old cells from the projections, freeAll releases them
// in the atlas, and then the ranked casters receive new ones. Without an atlas texture nothing
// moves, the fades included.
void SceneShadows::update(const CurrentTime& time)
{
    if (!targetTexture(SystemTextures::ProcSHADOW1))
        return;
    for (ShadowCaster& caster : casters_) {
        if (caster.handle != 0)
            updateCaster(caster, time.world.delta);
    }
    atlas_.freeAll();
    ranked_.clear();
    for (std::size_t index = 0; index < casters_.size(); ++index) {
        float key = 0.0f;
        if (!visibleCaster(casters_[index]) || !casterPriority(casters_[index], key))
            continue;
        // A new key goes before the equal ones.
        auto at =
            std::lower_bound(ranked_.begin(), ranked_.end(), key, [](const Ranked& r, float k) { return r.key < k; });
        // Stores the position in casters_, not a pointer, so the ranking holds only as long as
        // that list is unchanged.
        ranked_.insert(at, Ranked{key, index});
    }
    // A caster gets cells for all its projections before the next one has its turn. Once the atlas
    // is full, the remaining projections go without.
    for (const Ranked& ranked : ranked_) {
        for (ShadowProjection& projection : casters_[ranked.caster].projections)
            atlas_.assign(projection);
    }
}

// Fits an orthographic view along the light onto the caster and maps it into the projection's
// atlas cell. The projection is written after the last check, so a failure leaves its old values
// in place.
bool SceneShadows::compute(ShadowProjection& projection, GameObject& caster, Light& light)
{
    Matrix43 placement;
    Vector point{};
    bool placed = false;
    // The first bone that exists and yields a matrix is the point the light aims at; without one
    // it is the model's own position.
    for (const char* bone : ReferenceBones) {
        const int32_t index = caster.findBone(bone);
        if (index >= 0 && caster.boneWorldMatrix(placement, index)) {
            point = placement.translation();
            placed = true;
            break;
        }
    }
    if (!placed && caster.worldMatrix(placement))
        point = placement.translation();

    // A direct light shines the same way everywhere, so its axis is used; for other lights the
    // direction runs from the light to the point.
    Vector direction = light.hasFlag(lightobject::Direct) ? light.world.axis(2) : point - light.world.translation();
    const float length = direction.length();
    // Written as a negation so that NaN fails too. A light exactly at the point has length 0 and
    // gives no direction to divide by.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    direction /= length;
    // A provisional eye, needed to have a frame in which the box can be measured. Both branches
    // below replace it.
    Vector eye = point - direction * EyeDistance;
    // The frame's z axis points back towards the light, so max.z is the side of the box nearest to
    // it.
    const Vector forward = -direction;
    Matrix43 frame = shadowLightFrame(forward, eye);
    const float extra = settings().extraOffset;
    Vector min, max;
    float size = 0.0f;
    float depthRange = 0.0f;
    if (world_->computeShadowBounds(caster, min, max, Matrix43::invert(frame))) {
        const float dx = max.x - min.x, dy = max.y - min.y;
        // The size is 0.8 of the box diagonal across the view and serves as the half-width of the
        // picture. A box of 3 x 4 has diagonal 5 and size 4; its corners lie 2.5 from the centre,
        // at 0.625 of the way to the edge, which leaves a margin.
        size = 0.8f * std::sqrt(dx * dx + dy * dy);
        depthRange = std::fabs(max.z - min.z) + extra;
        const Vector centre{(min.x + max.x) / 2.0f, (min.y + max.y) / 2.0f, max.z + extra};
        // The centre is in light coordinates and must be taken back to the world with the frame it
        // was measured in, before that frame is rebuilt around the new eye.
        eye = rotated(centre, frame) + frame.translation();
    } else {
        size = 0.8f * world_->modelExtents(caster).length();
        eye = point - direction * size;
    }
    if (!(size > 0.0f) || !std::isfinite(size) || !eye.finite())
        return false;
    frame = shadowLightFrame(forward, eye);
    const gfx::Matrix view = toDeviceMatrix(Matrix43::invert(frame));
    gfx::Matrix orthographic = gfx::Matrix::identity();
    orthographic.at(0, 0) = 1.0f / size;
    orthographic.at(1, 1) = 1.0f / size;
    // Flattens depth to 0 for all points, so none is cut off by the near or far plane. The depth
    // range goes to the shaders' record separately.
    orthographic.at(2, 2) = 0.0f;
    const auto [u, v, du, dv] = projection.cell;
    // Shrinks the full -1 to 1 picture into the cell. With u = 0.25 and du = 0.25 the scale is
    // 0.25 and the offset 2 * 0.25 - 1 + 0.25 = -0.25, so x covers -0.5 to 0, which is 0.25 to 0.5
    // of the atlas width.
    gfx::Matrix cell = gfx::Matrix::identity();
    cell.at(0, 0) = du;
    cell.at(1, 1) = dv;
    cell.at(3, 0) = 2.0f * u - 1.0f + du;
    cell.at(3, 1) = 2.0f * v - 1.0f + dv;
    projection.direction = direction;
    projection.eye = eye;
    projection.depthRange = depthRange;
    // The offsets sit in row 3, so vectors multiply from the left and the factors apply in reading
    // order: view, scale, cell.
    projection.matrix = multiply(multiply(view, orthographic), cell);
    return true;
}

// Gathers a projection's current state by value. Without a light or a light set, power, density,
// length and colour keep the record's defaults.
ShadowRecord SceneShadows::recordOf(const ShadowProjection& projection) const
{
    ShadowRecord record;
    record.lightDirection = {projection.direction.x, projection.direction.y, projection.direction.z};
    record.lightPosition = {projection.eye.x, projection.eye.y, projection.eye.z};
    record.lightMatrix = projection.matrix;
    record.depthRange = projection.depthRange;
    record.rectangle = projection.cell;
    record.fade = projection.fade.value;
    if (const Light* light = projection.light(); light && light->lightSet()) {
        const LightSet& set = *light->lightSet();
        record.power = set.shadowPower;
        record.density = set.shadowDensity;
        record.length = set.shadowLength;
        record.color = set.shadowColor;
    }
    return record;
}

// Light and caster are looked up again because either may have gone since update. compute has to
// succeed before recordOf, which copies the matrix it fills in.
void SceneShadows::drawCasterProjection(ShadowProjection& projection)
{
    if (!projection.hasCell())
        return;
    Light* light = projection.light();
    GameObject* caster = shadowObject(projection.casterHandle);
    uint32_t flags = 0, flags2 = 0;
    if (!light || !caster || !world_->modelFlags(*caster, flags, flags2) || !(flags & modelflag::Shown) ||
        !(flags2 & modelflag2::Active))
        return;
    if (compute(projection, *caster, *light))
        world_->drawCaster(*caster, recordOf(projection));
}

// Draws the shadows of all casters onto this model, using the matrices left by the latest atlas
// pass. The model's own flags decide, not the receivers_ list.
void SceneShadows::renderModelShadowCasters(GameObject& model)
{
    if (!targetTexture(SystemTextures::ProcSHADOW1) ||
        GameCore::instance().effectiveCameraMode() == cameramode::Stillframe)
        return;
    uint32_t flags = 0, flags2 = 0;
    if (!world_->modelFlags(model, flags, flags2))
        return;
    // A model with ShadowReceiver or GridDebug and without PartialReceiver is drawn even when it
    // is out of view; the others must be in view, shown and active.
    const bool mustBeSeen =
        (flags & modelflag::PartialReceiver) || !(flags & (modelflag::ShadowReceiver | modelflag::GridDebug));
    const bool seen = (flags & (modelflag::InView | modelflag::Shown)) == (modelflag::InView | modelflag::Shown) &&
                      (flags2 & modelflag2::Active);
    if (mustBeSeen && !seen)
        return;
    for (const ShadowCaster& caster : casters_) {
        for (const ShadowProjection& projection : caster.projections) {
            if (projection.hasCell())
                world_->drawReceiver(model, recordOf(projection));
        }
    }
}

bool SceneShadows::render()
{
    RenderCore& render = render_;
    const DXTextureHandler* atlasTexture = targetTexture(SystemTextures::ProcSHADOW1);
    if (render.video().settingsInForce().details == 0 || !atlasTexture)
        return true;
    // The test for empty cells is needed besides reset: clear drops the cells but keeps the size,
    // so reset alone would report no change.
    if (atlas_.reset(atlasTexture->width, atlasTexture->height) || atlas_.cells.empty())
        atlas_.layout(settings().minItem);
    const bool visible = std::any_of(casters_.begin(), casters_.end(),
                                     [this](const ShadowCaster& caster) { return visibleCaster(caster) != nullptr; });
    // One more pass runs in the first frame without a visible caster; from then on lastVisible_ is
    // false and the work is skipped.
    if (!visible && !lastVisible_)
        return true;
    lastVisible_ = visible;
    // The atlas and its blur companion hold alpha only, and the frame's post
    // effects leave colour writes at red, green and blue: the passes into them
    // write every channel, then the frame's mask is put back.
    RenderStateCache& cache = render.stateCache();
    const uint32_t frameWrites = cache.renderStates.requested[RenderStateCache::ColorWriteEnable];
    cache.setRenderState(RenderStateCache::ColorWriteEnable, AllChannelWrites);
    renderAtlas();
    cache.setRenderState(RenderStateCache::ColorWriteEnable, frameWrites);
    return true;
}

// Draws the projections that hold a cell into the atlas. The blur follows only after a successful
// pass; on failure the atlas handler is released instead.
void SceneShadows::renderAtlas()
{
    RenderCore& render = render_;
    TextureHandlerRef& atlasReference = render.systemTextures()[SystemTextures::ProcSHADOW1];
    auto* target = dynamic_cast<ProcRenderTarget*>(atlasReference.handler);
    const bool drawn = target && renderShadowTargetPass(*target, [this] {
                           for (ShadowCaster& caster : casters_) {
                               for (ShadowProjection& projection : caster.projections)
                                   drawCasterProjection(projection);
                           }
                       });
    if (!drawn) {
        atlasReference.release(render.textures(), true);
        return;
    }
    softBlur();
}

// Blurs in two one-dimensional passes, across from the atlas to the scratch target and down from
// there back to the atlas, so the result ends up where the receivers read it.
void SceneShadows::softBlur()
{
    RenderCore& render = render_;
    const VideoSettings& video = render.video().settingsInForce();
    if (settings().blurDisable || video.shadows != 2 || video.details != 2 ||
        !targetTexture(SystemTextures::ProcSHADOW2))
        return;
    float offset = settings().blurOffset;
    // The softness comes from one caster's light set: the main character's if it has projections,
    // otherwise the first caster that has any. If no set is found, the offset from the settings
    // stands.
    const ShadowCaster* chosen = nullptr;
    for (const ShadowCaster& caster : casters_) {
        if (caster.projections.empty())
            continue;
        uint32_t flags = 0, flags2 = 0;
        GameObject* model = shadowObject(caster.handle);
        if (!chosen)
            chosen = &caster;
        if (model && world_->modelFlags(*model, flags, flags2) && (flags & modelflag::MainCharacter)) {
            chosen = &caster;
            break;
        }
    }
    if (GameObject* model = chosen ? shadowObject(chosen->handle) : nullptr) {
        const char* name = world_->lightSetName(*model);
        if (name && *name) {
            if (const LightSet* set = GameCore::instance().lightSets().getLightSet(name, true))
                offset = set->shadowSoft;
        }
    }
    if (offset <= 0.0f)
        return;
    TextureHandlerRef& atlas = render.systemTextures()[SystemTextures::ProcSHADOW1];
    TextureHandlerRef& scratch = render.systemTextures()[SystemTextures::ProcSHADOW2];
    auto* atlasTarget = dynamic_cast<ProcHDR*>(atlas.handler);
    auto* scratchTarget = dynamic_cast<ProcHDR*>(scratch.handler);
    const float sigma = render.postEffects.shadowGaussianCoefficient;
    // If the first pass fails, the second is skipped, since it would copy unusable scratch
    // contents over the atlas. Both errors are logged, and the atlas stays sharp.
    if (!scratchTarget || !scratchTarget->blurPass(0, atlas, offset, 0.0f, sigma, ShadowBlurPixelShader)) {
        engineLog().error("Can't render blur X in Soft shadow");
        engineLog().error("Can't render blur Y in Soft shadow");
        scratch.release(render.textures(), true);
        return;
    }
    if (!atlasTarget || !atlasTarget->blurPass(0, scratch, 0.0f, offset, sigma, ShadowBlurPixelShader)) {
        engineLog().error("Can't render blur Y in Soft shadow");
        scratch.release(render.textures(), true);
    }
}

// Stores the caster count, then for each caster its handle, projection count and projections, then
// the receiver count and handles. read expects exactly this order. After a failed step no further
// field is written.
int SceneShadows::write(DataStream& stream) const
{
    streamio::Writer out(stream);
    bool ok = out.field(static_cast<uint32_t>(casters_.size()));
    for (const ShadowCaster& caster : casters_) {
        ok = ok && out.field(caster.handle) && out.field(static_cast<uint32_t>(caster.projections.size()));
        for (const ShadowProjection& projection : caster.projections)
            ok = ok && projectionFields(out, projection);
    }
    ok = ok && out.field(static_cast<uint32_t>(receivers_.size()));
    for (const uint32_t receiver : receivers_)
        ok = ok && out.field(receiver);
    return out.total();
}

// Builds both lists aside and swaps them in after the last check, so a bad record returns -1 and
// leaves the current shadows untouched.
int SceneShadows::read(DataStream& stream)
{
    streamio::Reader in(stream);
    std::vector<ShadowCaster> casters;
    std::vector<uint32_t> receivers;
    uint32_t count = 0;
    // 8 bytes is the least a caster can take, its handle and its projection count. The count is
    // checked before the resize allocates for it.
    if (!in.field(count) || !streamio::countFits(stream, count, 8))
        return -1;
    casters.resize(count);
    for (ShadowCaster& caster : casters) {
        uint32_t projections = 0;
        if (!in.field(caster.handle) || !in.field(projections) ||
            !streamio::countFits(stream, projections, ProjectionRecordSize))
            return -1;
        // Casters and their lights are looked up by bisection: strictly ascending.
        if (&caster != casters.data() && shadowKey((&caster - 1)->handle) >= shadowKey(caster.handle))
            return -1;
        caster.projections.resize(projections);
        for (ShadowProjection& projection : caster.projections) {
            if (!projectionFields(in, projection) || !shadowFiniteProjection(projection))
                return -1;
            if (&projection != caster.projections.data() &&
                shadowKey((&projection - 1)->lightHandle) >= shadowKey(projection.lightHandle))
                return -1;
            // Every restored fade finishes within a tenth of a second.
            projection.fade.elapsed = 0.0;
            projection.fade.duration = RestoredFadeDuration;
        }
    }
    if (!in.field(count) || !streamio::countFits(stream, count, 4))
        return -1;
    receivers.resize(count);
    for (uint32_t& receiver : receivers) {
        if (!in.field(receiver))
            return -1;
    }
    // Duplicates are looked for in a sorted copy, so the receivers themselves keep their stored
    // order.
    std::vector<uint32_t> sorted = receivers;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        return -1;
    // Also drops the ranking, whose positions refer to the old caster list, and the cells, which
    // render then lays out again.
    clear();
    casters_ = std::move(casters);
    receivers_ = std::move(receivers);
    return in.total();
}

// Forgets the ranking and frees the cells, but keeps the layout and the registered casters and
// receivers.
void SceneShadows::clearWorkingList()
{
    ranked_.clear();
    atlas_.freeAll();
}

void SceneShadows::clear()
{
    atlas_.cells.clear();
    ranked_.clear();
    casters_.clear();
    receivers_.clear();
}
