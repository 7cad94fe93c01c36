// A particle effect as a game object: creation, placement, show and pause, push
// and pop, the two update phases, the visibility test, the sound cue, release
// and the saved form.

#include "scene/Particle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/ObjectRepository.h"
#include "core/Prefetch.h"
#include "core/Random.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "render/VideoSettings.h"
#include "render/VideoSystem.h"
#include "scene/EffectContext.h"
#include "scene/Scene.h"
#include "scene/camera/CameraCore.h"

namespace {

// Adapts the engine's global random functions to the source interface. The constructor gives each
// particle the one shared instance of it, and setRandomSource can put another in its place.
class GameParticleRandom final : public ParticleRandomSource {
public:
    float unit() override { return randomFloat(); }
    int32_t integer() override { return gameRand(); }
};

// Returns the pointer by reference, so that setParticleSoundSink can assign through it. It is null
// until a sink is set, and playSound then does nothing.
ParticleSoundSink*& particleSoundSink()
{
    static ParticleSoundSink* sink = nullptr;
    return sink;
}

// The current time of the engine's clocks.
CurrentTime particleNow()
{
    return CurrentTime(-1.0);
}

constexpr float StillFrameSoundBlendIn = 0.2f;

} // namespace

ParticleConfig& particleConfig()
{
    static ParticleConfig config;
    return config;
}

// Reads the particle settings into `out`, with a default for each value.
void readParticleConfig(IniFile& config, ParticleConfig& out)
{
    IniCategory& section = config.category("particle");
    float points = static_cast<float>(out.maxLayerPoints);
    section.variable("max_particle_layer_points_count", true).getFloat(points, 3000.0f);
    // The range test comes before the cast because converting a float that does not fit an int32_t
    // is undefined. A NaN fails both comparisons, so it ends at 3000 like a negative count or one
    // over 1.0e9.
    out.maxLayerPoints = points >= 0.0f && points <= 1.0e9f ? static_cast<int32_t>(points) : 3000;
    section.variable("bg_particle_simulation_fps", true).getFloat(out.preRollFps, 20.0f);
    section.variable("min_particle_aabb_size", true).getFloat(out.minAabbSize, 0.05f);
}

ParticleRandomSource& gameParticleRandom()
{
    static GameParticleRandom source;
    return source;
}

// The sink is kept as a plain pointer and not owned: it has to outlive its use here, or be
// replaced by null first.
void setParticleSoundSink(ParticleSoundSink* sink)
{
    particleSoundSink() = sink;
}

// Drops the layers held so far, then takes one block for `capacity` slots. The block does not grow
// afterwards, so layers keep their addresses until the next reserve or release. A capacity of 0
// leaves no block at all.
void ParticleLayers::reserve(std::size_t capacity)
{
    release();
    if (capacity == 0)
        return;
    slots_ = DenseAllocator<Slot>().allocate(capacity);
    capacity_ = capacity;
}

// Constructs the next layer in place. A full block refuses with false instead of growing, so
// callers reserve the whole count first.
bool ParticleLayers::emplace_back(Particle& owner, int32_t index, const CurrentTime& time)
{
    if (size_ == capacity_)
        return false;
    std::construct_at(slots_ + size_, owner, index, time);
    ++size_;
    return true;
}

// Gives the index back when it names a constructed layer and throws otherwise. With 3 layers, 2
// passes and 3 throws; with none, even 0 throws.
std::size_t ParticleLayers::checked(std::size_t i) const
{
    if (i >= size_)
        throw std::out_of_range("particle layer past the last");
    return i;
}

// Destroys from the last layer to the first: with size_ 3 the decrement gives slots 2, 1 and 0.
// The block goes back with capacity_, the count it was allocated with, not with the number of
// layers built.
void ParticleLayers::release()
{
    while (size_ > 0)
        std::destroy_at(slots_ + --size_);
    if (slots_)
        DenseAllocator<Slot>().deallocate(slots_, capacity_);
    slots_ = nullptr;
    capacity_ = 0;
}

// A given name is cut to fit the buffer. Without one the name is made from the object's address,
// which differs between particles alive at the same time. No layers exist yet: initialize or
// readLayers makes them.
Particle::Particle(const char* name, ParticleDataSlot* data, ObjectHandle scene)
    : GameObject(data ? data->entry.name : ""), dataSlot(data), scene(scene), random_(&gameParticleRandom())
{
    if (name)
        std::snprintf(name_, sizeof(name_), "%s", name);
    else
        std::snprintf(name_, sizeof(name_), "auto_particle_%08X",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    // Goes through setMatrix so that the inverse is filled in together with the matrix.
    setMatrix(Matrix43::identity());
    flags &= ~particleflags::Drawn;
    flags |= particleflags::Shown | particleflags::Active | particleflags::RefreshPending |
             particleflags::PvsUpdatePending | particleflags::PositionValid | particleflags::BoundsChanged |
             particleflags::SoundPending;
}

Particle::~Particle()
{
    release();
    // A refused pop must not leave the context listing a particle that is gone.
    if (dataSlot)
        ParticleContext::forget(*this, *dataSlot);
}

// Returns null when the data is marked unavailable. A missing owner is only logged: the particle
// is still returned, without a scene set here, and owner-dependent steps such as the visibility
// registration are then skipped.
std::unique_ptr<Particle> Particle::create(bool autoName, const char* name, ParticleDataSlot& data, Scene* owner)
{
    if (data.entry.has(ResourceEntryBase::unavailable))
        return nullptr;
    auto particle = std::make_unique<Particle>(autoName ? nullptr : name, &data);
    if (owner)
        particle->scene = owner->handle();
    else
        engineLog().error("Memory broken in GameObject index access");
    return particle;
}

// Makes a particle that works without a scene. The StillFrame flag changes later steps: setVisible
// pushes it without asking the scene, testVisibility skips the camera, updateRender runs that test
// itself, and playSound plays without a position.
std::unique_ptr<Particle> Particle::createForStillFrame(bool autoName, ParticleDataSlot& data, const char* name)
{
    if (data.entry.has(ResourceEntryBase::unavailable))
        return nullptr;
    // Has to come before the construction on the next line, which is the object it is meant for.
    engineObjects().forceHandle(-1);
    auto particle = std::make_unique<Particle>(autoName ? nullptr : name, &data);
    particle->flags |= particleflags::StillFrame;
    return particle;
}

ObjectHandle Particle::ownerHandle() const
{
    return scene.empty() ? ObjectHandle(UINT32_MAX) : ObjectHandle(scene.index());
}

// Null without a slot, and also when the slot has no data to give, so callers test the result
// before each use.
Q7ParticleData* Particle::data() const
{
    return dataSlot ? dataSlot->data() : nullptr;
}

// Called in rising stages, because each stage follows pointers that the one before brought into
// the cache: stage 0 the particle's own fields, stage 1 the layers' fields, later stages their
// points or tested data.
void Particle::prefetchStage(int stage, ParticlePass pass, int32_t drawn) const
{
    if (stage == 0) {
        prefetch::lines<false>(&link.target);
        prefetch::lines<false>(&layers);
        prefetch::lines<false>(&layerBounds);
        prefetch::lines<false>(&pvsIndex);
        prefetch::lines<false>(&flags);
        prefetch::lines<false>(&dataSlot);
        prefetch::lines<false>(&scene);
        prefetch::lines<false>(&sortKey);
        // The update also places each layer by the matrix and looks the
        // particle up in its render context by its place there.
        if (pass == ParticlePass::Update) {
            prefetch::lines<false>(&matrix);
            prefetch::lines<false>(&contextPlace);
        }
        return;
    }
    // The drawing reads the drawn layer only; the other passes every one.
    const bool drawing = pass == ParticlePass::Draw;
    // Only the drawn layer is fetched for drawing. With 5 layers, drawn 2 gives the range 2 to 3,
    // drawn -1 is taken as 0, and drawn 7 gives first 7 and end 5, so the loop does not run.
    const std::size_t first = drawing ? static_cast<std::size_t>(std::max(drawn, 0)) : 0;
    const std::size_t end = drawing ? std::min(first + 1, layers.size()) : layers.size();
    for (std::size_t k = first; k < end; ++k) {
        if (stage == 1)
            layers[k]->prefetchFields(pass);
        else if (pass == ParticlePass::Test)
            layers[k]->prefetchTested();
        else if (drawing)
            prefetch::head<false>(layers[k]->points, ParticleLayer::FirstPointsAhead);
        else
            layers[k]->prefetchPoints();
    }
    if (pass == ParticlePass::Update && stage == 2 && !layerBounds.empty())
        prefetch::lines<true>(layerBounds.data(), layerBounds.size() * sizeof(layerBounds[0]));
    if (pass != ParticlePass::Test)
        return;
    // The visibility test reads the layers' answers in the particle's entry.
    const PVSObjectEntry* entry = visibilityEntry();
    if (!entry)
        return;
    // The entry is fetched one stage before its elements, since finding the elements' address
    // means reading the entry.
    if (stage == 1)
        prefetch::lines<false>(entry);
    else if (!entry->elements.empty())
        prefetch::lines<false>(entry->elements.data(), entry->elements.size() * sizeof(entry->elements[0]));
}

// Null when there is no scene, no registration, an index past the table or an emptied slot. The
// upper bound matters because readLayers takes pvsIndex from the saved record unchecked.
const PVSObjectEntry* Particle::visibilityEntry() const
{
    const Scene* owner = owningScene();
    if (!owner || pvsIndex < 0 || static_cast<std::size_t>(pvsIndex) >= owner->pvs.objects.size())
        return nullptr;
    return owner->pvs.objects[static_cast<std::size_t>(pvsIndex)].get();
}

// Looks the scene up through its handle at each call instead of keeping a pointer, and checks the
// kind before the cast, so an object of another kind gives null.
Scene* Particle::owningScene() const
{
    GameObject* object = scene.empty() ? nullptr : scene.get();
    return object && object->kind() == GameObjectKind::Scene ? static_cast<Scene*>(object) : nullptr;
}

// Layers hold their own pointer to the source, so the existing ones are switched too. The source
// is not owned and must outlive the particle's use of it.
void Particle::setRandomSource(ParticleRandomSource& source)
{
    random_ = &source;
    for (auto& layer : layers)
        layer->random = &source;
}

bool Particle::setMatrix(const Matrix43& m)
{
    const Vector& t = m.translation();
    // The comparison is with `position`, the place of the last counted move, not with the previous
    // matrix, so slow drift adds up. In steps of 0.04 along one axis, the offsets 0.04 and 0.08 do
    // not count, but 0.12 does: it sets Moved and renews `position`. The matrix and its inverse
    // follow every call.
    const bool moved =
        std::fabs(t.x - position.x) > 0.1f || std::fabs(t.y - position.y) > 0.1f || std::fabs(t.z - position.z) > 0.1f;
    if (moved)
        position = t;
    matrix = m;
    inverse = Matrix43::invert(m);
    if (moved)
        flags |= particleflags::Moved;
    return true;
}

// Makes one layer and one box per layer of the effect, dropping earlier ones. Without data the
// particle keeps what it had.
void Particle::makeLayers(const CurrentTime& time)
{
    const Q7ParticleData* effect = data();
    if (!effect)
        return;
    const auto count = static_cast<std::size_t>(effect->layerCount());
    layers.reserve(count);
    layerBounds.assign(count, IntersectionOBBox());
    for (int32_t i = 0; i < effect->layerCount(); ++i)
        layers.emplace_back(*this, i, time);
}

bool Particle::initialize(const Matrix43& m, bool transformOnly, const CurrentTime& time)
{
    // Cleared first so that the test after registerVisibility can tell whether the registration
    // gave an index. readLayers uses the transform-only form and puts the saved index in
    // afterwards.
    pvsIndex = -1;
    setMatrix(m);
    if (transformOnly)
        return true;
    makeLayers(time);
    // The boxes are brought up to date before the registration, which sorts the particle into
    // areas by them.
    for (auto& layer : layers)
        layer->updateBounds();
    if (Scene* owner = owningScene()) {
        owner->registerVisibility(*this);
        if (pvsIndex < 0)
            engineLog().error("Particle [%s] is not registered in PVS system", name_);
    }
    // Set whatever the distance, because setMatrix marks only moves of more than 0.1 on an axis.
    flags |= particleflags::Moved;
    resetLayers(time);
    return true;
}

bool Particle::setScale(const Vector& v, const CurrentTime& time)
{
    const Q7ParticleData* effect = data();
    if (!effect)
        return false;
    for (auto& layer : layers) {
        layer->setScale(v);
        // A still effect is reset so that its points take the new size; for other kinds only the
        // layer's scale is set.
        if (effect->kind == ParticleStill) {
            layer->reset(time);
            // The reset point has the new size: its box follows at once, so that
            // a particle saved before its next frame holds the box a read of it
            // gives again.
            layer->updateBounds();
        }
    }
    setMatrix(matrix);
    return true;
}

// Null counts as an empty name. Names are compared over the length that can be stored, so two that
// differ only past it are the same. A name held by another particle of the scene is refused and
// the old one stays; without a scene there is no such check.
bool Particle::setName(const char* newName)
{
    const char* wanted = newName ? newName : "";
    if (std::strncmp(wanted, name_, NameSize - 1) == 0)
        return true;
    if (const Scene* owner = owningScene()) {
        for (int32_t handle : owner->list(Scene::List::Particles).items) {
            const GameObject* other = ObjectHandle(static_cast<uint32_t>(handle)).get();
            if (other && other != this && std::strncmp(other->name(), wanted, NameSize - 1) == 0)
                return engineLog().error("Particle with name [%s] already exist in this scene", name_);
        }
    }
    std::snprintf(name_, sizeof(name_), "%s", wanted);
    return true;
}

void Particle::setVisible(bool show, bool quiet)
{
    if (hasFlag(particleflags::Shown) == show)
        return;
    if (!quiet)
        engineLog().info("%s particle [%s] (%s)", show ? "Show" : "Hide", name_, nameField());
    if (show) {
        // Set before the push, because push takes the flag away again when the graphics details
        // are too low for the effect.
        flags |= particleflags::Shown;
        // A still-frame particle goes on the device whenever it is shown.
        if (hasFlag(particleflags::StillFrame) || Scene::pushedOrNone(scene))
            push();
    } else {
        flags &= ~particleflags::Shown;
        if (hasFlag(particleflags::Pushed))
            pop(0);
    }
}

void Particle::setPause(bool pause, bool quiet)
{
    if (hasFlag(particleflags::Paused) == pause)
        return;
    if (!quiet)
        engineLog().info("%s particle [%s] (%s)", pause ? "Pause" : "Play", name_, nameField());
    if (pause)
        flags |= particleflags::Paused;
    else
        flags &= ~particleflags::Paused;
}

void Particle::resetLayers(const CurrentTime& time)
{
    // The base scale goes in before the reset, so the new points are made with it; a scale given
    // through setScale is lost here.
    for (auto& layer : layers) {
        layer->setScale(layer->baseScale);
        layer->reset(time);
    }
}

void Particle::restartLayers()
{
    for (auto& layer : layers)
        layer->restart();
    // Lets the sound cue play once more, at the next update in which the particle is active and
    // has emitted.
    flags |= particleflags::SoundPending;
}

// Registers the particle with its render context, then checks the layer count and graphics
// details, and last prepares each layer's material. Without a data slot it only sets the flag,
// which pop clears the same way.
bool Particle::push()
{
    if (hasFlag(particleflags::Pushed))
        return engineLog().error("Can't push particle [%s] twice", name_);
    if (!dataSlot) {
        flags |= particleflags::Pushed;
        return true;
    }
    // A refused registration fails the push, which goes on all the same.
    bool result = ParticleContext::push(*dataSlot, *this);
    const Q7ParticleData* effect = data();
    if (!effect)
        return result;
    // The counts can differ because readLayers takes the number of layers from the saved record,
    // not from the effect.
    if (effect->layerCount() != layerCount()) {
        // Undone, so that the context never draws layers this particle lacks.
        if (hasFlag(particleflags::Pushed))
            ParticleContext::pop(*this, *dataSlot);
        return engineLog().error("Can't push particle [%s]: particle layers is changed from [%i] to [%i]", name_,
                                 layerCount(), effect->layerCount());
    }
    const uint32_t details = GameCore::instance().video().settingsInForce().details;
    for (const auto& layer : effect->layers) {
        // One layer that needs more than the current setting hides the whole particle: with
        // details 1, a layer with minDetail 2 is enough. This counts as success, not as a failed
        // push.
        if (layer->minDetail > static_cast<int32_t>(details)) {
            engineLog().info("Disable particle [%s] (class [%s]): current graphics details too low", name_,
                             nameField());
            if (hasFlag(particleflags::Shown)) {
                flags &= ~particleflags::Shown;
                if (hasFlag(particleflags::Pushed))
                    pop(0);
            }
            return true;
        }
    }
    // A layer that fails is logged and makes the result false, but the remaining layers are still
    // prepared and the particle stays registered.
    for (auto& layer : layers) {
        if (!layer->prepare() || !layer->allocateMaterial())
            result = engineLog().error("Can't push particle [%s] layer [%i]", name_, layer->index);
    }
    return result;
}

bool Particle::pop(int32_t)
{
    if (!hasFlag(particleflags::Pushed))
        return engineLog().error("Can't pop particle [%s]: push first", name_);
    // Materials are given back before the particle leaves its context, and also when the context
    // then refuses the pop.
    for (auto& layer : layers)
        layer->releaseMaterial();
    if (!dataSlot) {
        flags &= ~particleflags::Pushed;
        return true;
    }
    return ParticleContext::pop(*this, *dataSlot);
}

bool Particle::testVisibility()
{
    // Both answers are cleared first, so every early return below leaves the particle neither
    // active nor drawn.
    flags &= ~(particleflags::Active | particleflags::Drawn);
    // Live is a mask of several conditions, and all of its bits have to be set.
    if ((flags & particleflags::Live) != particleflags::Live)
        return false;
    if (Scene* owner = owningScene(); owner && !hasFlag(particleflags::StillFrame)) {
        const CameraCore* camera = owner->camera();
        if (!camera)
            return false;
        GameCore& core = GameCore::instance();
        if (core.stateFlags() & stateflags::View2d) {
            const Vector d = matrix.translation() - camera->matrix.translation();
            // Nearer particles get larger keys: a distance of 50 gives 99500000, 100 gives
            // 99000000 and 10000 gives 0. From 210000 units on the key would reach -2.0e9 and
            // INT32_MIN is used, which keeps the cast in range.
            const float key = 100000000.0f - d.length() * 10000.0f;
            // Beyond 10000 units (or an undefined distance) the key keeps the far end.
            sortKey = key > -2.0e9f ? static_cast<int32_t>(key) : INT32_MIN;
            // One the scene's own sprite lists is painted into its picture.
            if (!core.isOutsideSceneSprite(*this))
                return false;
        } else {
            sortKey = 0;
        }
    }
    // Runs through all layers without stopping at the first hit, since each one's own answer is
    // renewed. Drawn comes from the test's result and Active from the InView flag, so a particle
    // can be active without being drawn.
    for (auto& layer : layers) {
        if (layer->testVisibility())
            flags |= particleflags::Drawn;
        if (layer->flags & particlelayerflags::InView)
            flags |= particleflags::Active;
    }
    if (!link.target.empty()) {
        GameObject* parent = link.target.get();
        // A hidden or inactive parent takes away only Drawn. Active stays, so the layers keep
        // being updated and can go on when the parent shows again.
        if (parent && !parent->isShownAndActive())
            flags &= ~particleflags::Drawn;
    }
    return hasFlag(particleflags::Drawn);
}

void Particle::updateLink()
{
    if (link.target.empty()) {
        flags |= particleflags::PositionValid;
        return;
    }
    Matrix43 world;
    // When the link gives no matrix the last one stays in place, and the cleared flag keeps
    // playSound from sounding at an outdated position.
    if (link.worldMatrix(world)) {
        flags |= particleflags::PositionValid;
        setMatrix(world);
    } else {
        flags &= ~particleflags::PositionValid;
    }
}

void Particle::preRollLayers()
{
    for (auto& layer : layers)
        layer->preRoll();
}

void Particle::playSound()
{
    const uint32_t needed = particleflags::PositionValid | particleflags::Active;
    // Both bits are needed. updateRender has already cleared SoundPending, so a cue turned down
    // here is not tried again until something sets that flag, as restartLayers does.
    if ((flags & needed) != needed)
        return;
    const Q7ParticleData* effect = data();
    ParticleSoundSink* sink = particleSoundSink();
    if (!effect || effect->sound[0] == '\0' || !sink)
        return;
    if (hasFlag(particleflags::StillFrame))
        sink->playEffect(effect->sound, StillFrameSoundBlendIn);
    else
        sink->playEvent(effect->sound, matrix.translation());
}

// Reports the end of an effect when its points run out, not while it has yet to start. With 0
// points in the first frame nothing happens; 5 points later set HadPoints; the next frame with 0
// sets Finished. HadPoints is cleared there, so one burst finishes once.
bool Particle::updateFrame(const CurrentTime&, int32_t)
{
    if (!hasFlag(particleflags::WatchEnd))
        return true;
    bool anyPoints = false;
    for (const auto& layer : layers)
        anyPoints = anyPoints || !layer->points.empty();
    if (anyPoints) {
        flags |= particleflags::HadPoints;
    } else if (hasFlag(particleflags::HadPoints)) {
        flags &= ~particleflags::HadPoints;
        flags |= particleflags::Finished;
    }
    return true;
}

// Updates the particle for one rendered frame in a fixed order: link, pre-roll, layers, sound,
// then boxes and areas. Apart from still frames it relies on Active and Drawn as the last
// testVisibility left them.
bool Particle::updateRender(const CurrentTime& time, int32_t)
{
    if (hasFlag(particleflags::StillFrame))
        testVisibility();
    const bool linked = !link.target.empty();
    // Done before the Live test, so the matrix follows the parent even while the particle is not
    // live.
    if (linked)
        updateLink();
    if ((flags & particleflags::Live) != particleflags::Live)
        return true;
    // The pre-roll waits for the first frame in which the particle is drawn and then runs once,
    // ahead of that frame's normal update.
    if (hasFlag(particleflags::Drawn) && hasFlag(particleflags::PreRollPending)) {
        flags &= ~particleflags::PreRollPending;
        if (data())
            preRollLayers();
    }
    bool result = true;
    const bool active = hasFlag(particleflags::Active);
    // A linked particle updates its layers even out of view; they are told so through `active`.
    if (active || linked) {
        // Cleared before the layers run, so that the sound test below sees only an emission of
        // this update.
        flags &= ~particleflags::Emitted;
        if (data()) {
            const ObjectContext* context = dataSlot->renderEntry.context.get();
            // The kind is checked before the cast, as the slot's context pointer has the base
            // type.
            if (context && context->kind() == ParticleContext::Kind)
                static_cast<const ParticleContext*>(context)->prefetchFollowing(*this);
            prefetchStage(Stages - 1, ParticlePass::Update);
            // The update stands before the `&&`, so a failed layer does not keep the later ones
            // from being updated.
            for (auto& layer : layers)
                result = layer->update(time, active) && result;
        }
    }
    if (active && hasFlag(particleflags::SoundPending) && hasFlag(particleflags::Emitted)) {
        flags &= ~particleflags::SoundPending;
        playSound();
    }
    if (active && !hasFlag(particleflags::PvsUpdatePending)) {
        for (auto& layer : layers)
            layer->updateBounds();
    }
    // Without a registration there is nothing to update: the boxes follow the
    // points from the next frame on.
    if (hasFlag(particleflags::PvsUpdatePending)) {
        if (Scene* owner = owningScene(); owner && pvsIndex >= 0) {
            if (hasFlag(particleflags::BoundsChanged)) {
                // The boxes must be current before updateVisibility, which tests them against the
                // areas.
                for (auto& layer : layers)
                    layer->updateBounds();
            }
            owner->updateVisibility(pvsIndex, false);
        }
        flags &= ~particleflags::PvsUpdatePending;
    }
    if (active && hasFlag(particleflags::RefreshPending))
        setupLighting();
    return result;
}

bool Particle::setupLighting()
{
    flags &= ~particleflags::RefreshPending;
    return true;
}

// Takes the particle out of the visibility table and its render context, then drops its layers.
// The destructor runs it too, so it has to cope with a particle already released: the index, the
// Pushed flag and the empty layer list guard the steps.
bool Particle::release()
{
    bool result = true;
    Scene* owner = owningScene();
    if (owner && pvsIndex >= 0)
        owner->unregisterVisibility(*this);
    if (hasFlag(particleflags::Pushed))
        result = pop(0);
    if (owner && pvsIndex >= 0)
        owner->unregisterVisibility(*this);
    // Covers layers whose particle was not pushed, where pop did not run. The layers are cleared
    // only after this, as pop also walks them.
    for (auto& layer : layers)
        layer->releaseMaterial();
    layers.clear();
    layerBounds.clear();
    return result;
}

// The order of the fields is the saved format and must match readLayers: name, position, matrix,
// inverse, spare name, PVS index, flags, layer count, layers. The first step that fails ends the
// writing.
int Particle::write(DataStream& stream)
{
    int total = 0;
    if (!streamio::accumulate(total,
                              streamio::writeString16(stream, std::string_view(name_, strnlen(name_, NameSize)))) ||
        !streamio::accumulate(total, streamio::writeAll(stream, position, matrix, inverse)) ||
        !streamio::accumulate(
            total, streamio::writeString16(stream, std::string_view(spareName, strnlen(spareName, NameSize)))) ||
        !streamio::accumulate(total, streamio::writeAll(stream, pvsIndex, flags, static_cast<uint32_t>(layers.size()))))
        return total;
    for (const auto& layer : layers) {
        if (!streamio::accumulate(total, layer->write(stream)))
            return total;
    }
    return total;
}

int Particle::read(DataStream& stream)
{
    return readLayers(stream, particleNow());
}

// Rebuilds the particle from its record. Name and transform are read into locals first, so a
// record that fails there, or whose transform is not finite, leaves the particle as it was.
int Particle::readLayers(DataStream& stream, const CurrentTime& time)
{
    int total = 0;
    std::string readName, readSpare;
    Vector readPosition;
    Matrix43 readMatrix, readInverse;
    if (!streamio::accumulate(total, streamio::readString16(stream, readName, NameSize - 1)) ||
        !streamio::accumulate(total, streamio::readAll(stream, readPosition, readMatrix, readInverse)))
        return total;
    // The stored inverse is made again from the matrix, so only the matrix counts.
    if (!readMatrix.finite() || !readPosition.finite()) {
        engineLog().error("Can't read particle [%s]: its transform is not finite", readName.c_str());
        return -1;
    }
    std::snprintf(name_, sizeof(name_), "%s", readName.c_str());
    position = readPosition;
    // The transform-only form sets the matrix, works out the inverse and clears the PVS index
    // without making layers; those come from the record below.
    initialize(readMatrix, true, time);
    int32_t readIndex = -1;
    uint32_t readFlags = 0;
    uint32_t count = 0;
    if (!streamio::accumulate(total, streamio::readString16(stream, readSpare, NameSize - 1)) ||
        !streamio::accumulate(total, streamio::readAll(stream, readIndex, readFlags, count)))
        return total;
    // The count is tested against the smallest size a stored layer can have before any memory is
    // reserved, so a damaged count cannot cause a huge allocation.
    if (!streamio::countFits(stream, count, ParticleLayer::MinStoredSize)) {
        engineLog().error("Can't read particle [%s]: %u layers are over the data left", name_, count);
        return -1;
    }
    std::memset(spareName, 0, sizeof(spareName));
    // Fits with a terminator left over: the read was limited to NameSize - 1 characters and the
    // buffer has just been zeroed.
    std::memcpy(spareName, readSpare.data(), readSpare.size());
    pvsIndex = readIndex;
    // The pushed flag tells whether the render context lists this particle:
    // never taken from the record.
    flags = (readFlags & ~particleflags::Pushed) | (flags & particleflags::Pushed);
    layers.reserve(count);
    layerBounds.assign(count, IntersectionOBBox());
    for (uint32_t i = 0; i < count; ++i) {
        layers.emplace_back(*this, static_cast<int32_t>(i), time);
        // A layer that cannot be read drops all layers and boxes, so no half-filled set remains.
        if (!streamio::accumulate(total, layers.back()->read(stream))) {
            layers.clear();
            layerBounds.clear();
            return total;
        }
    }
    // Set whatever the record says: the next updates have to renew the areas and lighting for the
    // boxes made again below.
    flags |= particleflags::RefreshPending | particleflags::PvsUpdatePending | particleflags::PositionValid;
    for (auto& layer : layers)
        layer->updateBounds();
    return total;
}
