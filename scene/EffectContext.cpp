// The particle and sprite contexts: pushing and popping an object into its
// data's context, and what each context does in the render context's frame.

#include "scene/EffectContext.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "render/RenderCore.h"
#include "scene/Particle.h"
#include "scene/ParticleData.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "scene/SpriteData.h"
#include "scene/camera/CameraCore.h"

namespace {

// Registers `object` in the slot's references and its context's list (a new
// context for the first object), then sets its pushed bit. Every refusal is
// logged and leaves the lists and flags as they were: the context is made
// before the reference is added, so a refused creation adds nothing.
template <class Context, class Slot, class Object>
bool pushEffectObject(Slot& data, Object& object, uint32_t& flags, uint32_t pushedBit, const char* word,
                      std::vector<Object*> Context::*list)
{
    RenderContext& context = GameCore::instance().render().context();
    const auto& entry = data.entry;
    Logger& log = engineLog();
    if (context.locked())
        return log.error("Can't push %s [%s] (%s): render context locked", word, object.name(), entry.name);
    if (flags & pushedBit)
        return log.error("Can't push %s [%s] twice", entry.kindName(), object.name());
    if (entry.has(ResourceEntryBase::unavailable) && !entry.has(ResourceEntryBase::allocated)) {
        log.resourceError("Can't push %s: resourse [%s] is invalid", entry.kindName(), entry.name);
        return log.error("Can't push %s instance to %s resource repository", entry.kindName(), entry.referrerName());
    }
    GameObject* referrer = &object;
    if (std::find(data.referrers.begin(), data.referrers.end(), referrer) != data.referrers.end()) {
        log.error("Can't push %s [%s] to %s [%s]: Already registered", entry.referrerName(), object.name(),
                  entry.kindName(), entry.name);
        return log.error("Can't push %s instance to %s resource repository", entry.kindName(), entry.referrerName());
    }
    ObjectContextEntry& own = data.renderEntry;
    if (!own.context) {
        own.name = entry.name;
        if (!context.createRenderObject(own, std::make_unique<Context>(data)))
            return false;
    }
    data.addReferrer(referrer);
    (static_cast<Context&>(*own.context).*list).push_back(&object);
    flags |= pushedBit;
    return true;
}

// The reverse: out of the references and the context's list (the last one
// takes its place); the pop that empties the list releases the context.
template <class Context, class Slot, class Object>
bool popEffectObject(Slot& data, Object& object, uint32_t& flags, uint32_t pushedBit, const char* word,
                     std::vector<Object*> Context::*list)
{
    RenderContext& context = GameCore::instance().render().context();
    const auto& entry = data.entry;
    Logger& log = engineLog();
    if (context.locked())
        return log.error("Can't pop %s [%s] (%s): render context locked", word, object.name(), entry.name);
    if (!(flags & pushedBit))
        return log.error("Can't pop %s [%s]: push first", entry.kindName(), object.name());
    if (!data.removeReferrer(&object))
        return log.error("Can't pop %s instance from %s resources repository", entry.kindName(), entry.referrerName());
    flags &= ~pushedBit;
    if (auto* own = dynamic_cast<Context*>(data.renderEntry.context.get())) {
        std::vector<Object*>& held = own->*list;
        if (auto at = std::find(held.begin(), held.end(), &object); at != held.end()) {
            *at = held.back();
            held.pop_back();
        }
        if (held.empty())
            context.releaseRenderObject(&data.renderEntry);
    }
    return true;
}

// Takes the object out of the references and the context's list without a
// word; the context goes once its list is empty, unless the render context is
// locked (an empty context draws nothing).
template <class Context, class Slot, class Object>
void forgetEffectObject(Slot& data, Object& object, std::vector<Object*> Context::*list)
{
    GameObject* referrer = &object;
    data.referrers.erase(std::remove(data.referrers.begin(), data.referrers.end(), referrer), data.referrers.end());
    auto* own = dynamic_cast<Context*>(data.renderEntry.context.get());
    if (!own)
        return;
    std::vector<Object*>& held = own->*list;
    held.erase(std::remove(held.begin(), held.end(), &object), held.end());
    RenderContext& context = GameCore::instance().render().context();
    if (held.empty() && !context.locked())
        context.releaseRenderObject(&data.renderEntry);
}

// The queue key of a layer: its render order plus the particle's sort key,
// held within the key's range.
int32_t particleLayerKey(int32_t renderOrder, int32_t sortKey)
{
    const int64_t key = static_cast<int64_t>(renderOrder) + sortKey;
    return static_cast<int32_t>(
        std::clamp<int64_t>(key, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A pass asks for the first stage of Particle::prefetchStage of the particle
// this many places ahead, and for each later one a place nearer.
constexpr std::size_t ParticleStages = Particle::Stages;
// The queueing reads the particles' flags and their layers' flags, no points.
constexpr std::size_t QueueingStages = 2;

// Asks for the first `stages` stages of the particles ahead of `at` in
// `particles`, for their visibility test or queueing.
void prefetchParticles(const std::vector<Particle*>& particles, std::size_t at, std::size_t stages)
{
    for (std::size_t stage = 0; stage < stages; ++stage) {
        const std::size_t ahead = at + stages - stage;
        if (ahead < particles.size() && particles[ahead])
            particles[ahead]->prefetchStage(static_cast<int>(stage), ParticlePass::Test);
    }
}

} // namespace

bool ParticleContext::push(ParticleDataSlot& data, Particle& particle)
{
    if (!pushEffectObject(data, particle, particle.flags, particleflags::Pushed, "particle",
                          &ParticleContext::particles))
        return false;
    const auto& listed = static_cast<ParticleContext&>(*data.renderEntry.context).particles;
    particle.contextPlace = static_cast<int32_t>(listed.size()) - 1;
    return true;
}

bool ParticleContext::pop(Particle& particle, ParticleDataSlot& data)
{
    return popEffectObject(data, particle, particle.flags, particleflags::Pushed, "particle",
                           &ParticleContext::particles);
}

void ParticleContext::forget(Particle& particle, ParticleDataSlot& data)
{
    forgetEffectObject(data, particle, &ParticleContext::particles);
}

bool ParticleContext::queues(const Particle& particle, int32_t layer)
{
    constexpr uint32_t drawable = particlelayerflags::Enabled | particlelayerflags::VisiblePoints;
    return !particle.hasFlag(particleflags::StillFrame) && particle.hasFlag(particleflags::Drawn) &&
           (particle.flags & particleflags::Live) == particleflags::Live && layer < particle.layerCount() &&
           (particle.layers[static_cast<std::size_t>(layer)]->flags & drawable) == drawable;
}

void ParticleContext::update(RenderContext& context, const Matrix43&)
{
    const bool noted = queuedFresh_ && queued_.size() == particles.size();
    queuedFresh_ = false;
    const Q7ParticleData* effect = data_.data();
    if (!effect || !data_.renderEntry.visible)
        return;
    RenderQueueItem item;
    item.entry = &data_.renderEntry;
    for (int32_t layer = 0; layer < effect->layerCount(); ++layer) {
        const int32_t order = effect->layer(layer).renderOrder;
        const bool fromNotes = noted && layer < LayersNoted;
        for (std::size_t index = 0; index < particles.size(); ++index) {
            int32_t sortKey = 0;
            if (fromNotes) {
                if (!(queued_[index].layers & (1u << layer)))
                    continue;
                sortKey = queued_[index].sortKey;
            } else {
                prefetchParticles(particles, index, QueueingStages);
                const Particle& particle = *particles[index];
                if (!queues(particle, layer))
                    continue;
                sortKey = particle.sortKey;
            }
            item.index = static_cast<int32_t>(index);
            item.element = layer;
            context.queue(0).add(particleLayerKey(order, sortKey), item);
        }
    }
}

void ParticleContext::prefetchFollowing(Particle& particle) const
{
    // The place is a hint: pops and removals move particles without telling
    // them, and the first look after such a move finds the place anew. A
    // listed particle only ever moves to a lower place (a pop fills its hole
    // with the last one, a removal closes its gap), so the look goes back from
    // where it was: after removals it takes a step for each.
    auto at = particle.contextPlace >= 0 ? static_cast<std::size_t>(particle.contextPlace) : particles.size();
    if (at >= particles.size() || particles[at] != &particle) {
        const auto from = std::make_reverse_iterator(particles.begin() + std::min(at, particles.size()));
        const auto found = std::find(from, particles.rend(), &particle);
        if (found == particles.rend())
            return;
        at = static_cast<std::size_t>(particles.rend() - found) - 1;
        particle.contextPlace = static_cast<int32_t>(at);
    }
    for (std::size_t stage = 0; stage < ParticleStages; ++stage) {
        const std::size_t ahead = at + ParticleStages - stage;
        if (ahead < particles.size() && particles[ahead])
            particles[ahead]->prefetchStage(static_cast<int>(stage), ParticlePass::Update);
    }
}

bool ParticleContext::isVisible()
{
    bool visible = false;
    queued_.resize(particles.size());
    for (std::size_t index = 0; index < particles.size(); ++index) {
        prefetchParticles(particles, index, ParticleStages);
        Particle& particle = *particles[index];
        visible = particle.testVisibility() || visible;
        Queued& noted = queued_[index];
        noted = {0, particle.sortKey};
        const int32_t layers = std::min(particle.layerCount(), LayersNoted);
        for (int32_t layer = 0; layer < layers; ++layer) {
            if (queues(particle, layer))
                noted.layers |= 1u << layer;
        }
    }
    queuedFresh_ = true;
    return visible;
}

void ParticleContext::prefetchItems(const RenderQueueGroup& group, int32_t index, int32_t direction) const
{
    for (std::size_t stage = 0; stage < ParticleStages; ++stage) {
        const int32_t ahead = index + static_cast<int32_t>(ParticleStages - stage) * direction;
        if (ahead < 0 || ahead >= group.count)
            continue;
        const RenderQueueItem& item = group.items[static_cast<std::size_t>(ahead)];
        const auto listed = static_cast<std::size_t>(item.index);
        if (item.entry == &data_.renderEntry && item.index >= 0 && listed < particles.size() && particles[listed])
            particles[listed]->prefetchStage(static_cast<int>(stage), ParticlePass::Draw, item.element);
    }
}

int32_t ParticleContext::renderItem(const RenderQueueGroup& group, int32_t index, int32_t direction)
{
    const bool available = data_.data() != nullptr;
    while (index >= 0 && index < group.count &&
           group.items[static_cast<std::size_t>(index)].entry == &data_.renderEntry) {
        const RenderQueueItem& item = group.items[static_cast<std::size_t>(index)];
        prefetchItems(group, index, direction);
        if (available && item.index >= 0 && static_cast<std::size_t>(item.index) < particles.size() &&
            particles[static_cast<std::size_t>(item.index)])
            particles[static_cast<std::size_t>(item.index)]->renderLayer(item.element);
        index += direction;
    }
    return index;
}

bool ParticleContext::canRelease()
{
    if (particles.empty())
        return true;
    engineLog().error("Not all particle references release for model [%s]", data_.entry.name);
    for (std::size_t index = 0; index < particles.size(); ++index)
        engineLog().info("%2i) %s", static_cast<int>(index), particles[index]->name());
    return false;
}

bool SpriteContext::push(SpriteDataSlot& data, Sprite& sprite)
{
    return pushEffectObject(data, sprite, sprite.flags, Sprite::PushedFlag, "sprite", &SpriteContext::sprites);
}

bool SpriteContext::pop(Sprite& sprite, SpriteDataSlot& data)
{
    return popEffectObject(data, sprite, sprite.flags, Sprite::PushedFlag, "sprite", &SpriteContext::sprites);
}

void SpriteContext::forget(Sprite& sprite, SpriteDataSlot& data)
{
    forgetEffectObject(data, sprite, &SpriteContext::sprites);
}

bool SpriteContext::isVisible()
{
    Scene* scene = GameCore::instance().currentScene();
    const CameraCore* camera = scene ? scene->camera() : nullptr;
    if (!camera || camera->effectiveSource() != camerasource::Sprite2d)
        return false;
    return std::any_of(sprites.begin(), sprites.end(), [](const Sprite* sprite) { return !sprite->isHidden(); });
}
