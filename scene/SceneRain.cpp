// The scene's rain object: its registration on the rain map, its textures and
// its wave records.

#include "scene/SceneRain.h"

#include "core/GameCore.h"
#include "core/Logger.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "scene/ResourceReference.h"
#include "scene/Scene.h"
#include "script/VariablesCore.h"

namespace {

// A wave record before its variables are read: one wave going up.
MaterialWaves rainWaveDefaults()
{
    MaterialWaves waves;
    waves.count = 1;
    waves.waves[0].direction = {0.0f, 1.0f, 0.0f};
    return waves;
}

} // namespace

std::unique_ptr<SceneRain> SceneRain::create(RainMapSlot& entry)
{
    return std::make_unique<SceneRain>(entry);
}

// Keeps a reference to the entry, so the entry must outlive this object; pop and data() still go
// through it.
SceneRain::SceneRain(RainMapSlot& entry)
    : entry_(entry), dropWaves_(rainWaveDefaults()), rippleWaves_(rainWaveDefaults())
{
}

// Gives back the textures but does not unregister. The owner must call pop first, as releaseRain
// does, or the error below is logged.
SceneRain::~SceneRain()
{
    releaseTextures();
    if (flags & RegisteredBit)
        engineLog().error("Unregister scene rain before destructor call");
}

// Loads the header on first need. An entry marked unavailable is not tried again and yields null.
Q7RainMapData* SceneRain::data()
{
    ResourceEntry<Q7RainMapData>& held = entry_.entry;
    if (!held.has(ResourceEntryBase::headerLoaded)) {
        if (held.has(ResourceEntryBase::unavailable) || !held.loadHeader())
            return nullptr;
    }
    return held.data.get();
}

// A failed registration returns before anything else is touched. Later failures are collected in
// `ok`, so one missing texture does not stop the other texture or the mesh streams from being
// allocated.
bool SceneRain::push(RenderCore& render)
{
    if (!pushResourceReference(entry_, *this, RainReferenceTexts))
        return false;
    Q7RainMapData* map = data();
    if (!map)
        return engineLog().error("Can't push rain map [%s]: Rain data NOT found", entry_.entry.name);
    Logger& log = engineLog();
    const VideoSettings& video = render.video().settingsInForce();
    // Below a width of 800 the quality is 0: at 640 the setting is ignored, at 800 textureQuality
    // decides.
    const uint32_t quality = video.width >= 800 ? textureQuality(video) : 0;
    bool ok = true;
    // Textures from an earlier push go back to their own manager before the new one is stored.
    // Storing it ahead of the allocations lets releaseTextures also clean up after a partial
    // failure.
    releaseTextures();
    texturesManager_ = &render.textures();
    const std::pair<TextureHandlerRef*, const char*> textures[] = {{&drops_, map->settings.dropTexture.data()},
                                                                   {&ripple_, map->settings.streakTexture.data()}};
    for (const auto& [reference, textureName] : textures) {
        reference->set(textureName, texturereference::Flat, 0, 0, 1);
        if (!reference->allocateWithQuality(render.textures(), quality, 0, 0, true, false))
            ok = log.error("Can't allocate rain map [%s] texture", reference == &drops_ ? "drops" : "ripple");
    }
    ResourceEntry<Q7RainMapData>& held = entry_.entry;
    if (!held.has(ResourceEntryBase::allocated)) {
        const bool available = !held.has(ResourceEntryBase::unavailable) &&
                               (held.has(ResourceEntryBase::headerLoaded) || held.loadHeader());
        if (!available || !held.allocate())
            ok = log.error("Can't allocate rain data [%s] mesh streams", held.name);
    }
    flags = ok ? (flags | PushedBit) : (flags & ~PushedBit);
    // Set even when the push failed, so the next draw that gets that far reads the wave variables.
    flags |= RelightBit;
    return ok;
}

bool SceneRain::pop()
{
    if (!popResourceReference(entry_, *this, RainReferenceTexts))
        return false;
    releaseTextures();
    ResourceEntry<Q7RainMapData>& held = entry_.entry;
    if (held.has(ResourceEntryBase::allocated))
        held.deallocate(false);
    // The flag is cleared together with the data below, while the header stays loaded, so a later
    // push need not load it again.
    held.flags &= ~ResourceEntryBase::dataLoaded;
    if (held.has(ResourceEntryBase::headerLoaded) && held.data)
        held.data->releaseData();
    flags &= ~PushedBit;
    return true;
}

// Can be called repeatedly: the manager pointer is cleared at the end, and a null one means there
// is nothing to give back.
void SceneRain::releaseTextures()
{
    if (!texturesManager_)
        return;
    drops_.release(*texturesManager_, false);
    ripple_.release(*texturesManager_, false);
    texturesManager_ = nullptr;
}

int32_t SceneRain::queueKey(int32_t& key, RenderCore& render) const
{
    key = 0;
    if (render.video().device().isFixedPipeline())
        return -1;
    key = key_;
    return 0;
}

// A failed push clears VisibleBit, so the rain is not pushed again on each frame. If the
// registration stayed, the next call takes the hidden path and pops it.
bool SceneRain::render(RenderCore& render, Scene& scene)
{
    if ((flags & VisibleBit) && !render.video().device().isFixedPipeline()) {
        if (!(flags & RegisteredBit) && !push(render)) {
            flags &= ~VisibleBit;
            flags |= PushFailedBit;
            return false;
        }
        if (flags & RelightBit) {
            flags &= ~RelightBit;
            readWaves(scene);
        }
        // Checked after the push and the wave reading, so a mirror pass can prepare the rain
        // although it draws none.
        if (render.mirrorPass)
            return false;
        renderRain(render, scene);
        return true;
    }
    if (flags & RegisteredBit)
        pop();
    return false;
}

void SceneRain::readWaves(Scene& scene)
{
    if (flags & WavesFailedBit)
        return;
    // Set before reading and cleared only when both records were read, so one failure makes later
    // calls return at once.
    flags |= WavesFailedBit;
    ScriptVariable* globals = GameCore::instance().variables().globals().root();
    const bool drop = Material::readWaveVariables(dropWaves_, globals, "$rain_drop", nullptr, scene.name());
    const bool ripple = Material::readWaveVariables(rippleWaves_, globals, "$rain_ripple", nullptr, scene.name());
    if (drop && ripple)
        flags &= ~WavesFailedBit;
}

// Hiding rain that does not exist succeeds without making it. Hiding existing rain destroys the
// object, so showing it again starts with a new one.
bool Scene::showRain(bool show)
{
    engineLog().info("<<%s Rain>>", show ? "Show" : "Hide");
    if (!rain) {
        if (!show)
            return true;
        createRain();
    }
    if (!rain)
        return engineLog().error("Can't show rain: Create rain for scene first");
    rain->setVisible(show);
    if (show)
        return true;
    return releaseRain();
}

bool Scene::createRain()
{
    if (rain)
        return engineLog().error("Can't create rain map: already exist for scene [%s]", name());
    RainMapDataManager* maps = GameCore::instance().render().weather().rainMaps();
    if (maps)
        rain = SceneRain::create(maps->request(name(), true));
    // Still null when there is no rain map manager or when the creation gave nothing.
    if (!rain)
        return engineLog().error("Required rain map for scene [%s]", name());
    return true;
}

bool Scene::releaseRain()
{
    if (!rain)
        return true;
    // Unregister before the reset, since the destructor reports a rain that is still registered.
    if (rain->flags & ResourceReferrer::RegisteredBit)
        rain->pop();
    // Does nothing after a successful pop, but covers rain that was not registered or whose pop
    // was refused.
    rain->releaseTextures();
    rain.reset();
    return true;
}
