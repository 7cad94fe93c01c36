// The one place that creates the engine's cores, in their fixed order, and the
// configuration readers of the game.

#include "core/GameCore.h"

#include <cstdlib>
#include <cstring>

#include "app/GameInputServices.h"
#include "app/GameRenderServices.h"
#include "app/GameSoundCommands.h"
#include "app/GameSoundServices.h"
#include "app/GameStillFrameRenderer.h"
#include "app/GameWorldScene.h"
#include "app/MainLoop.h"
#include "app/ObjectScriptServices.h"
#include "app/ScenePhysics.h"
#include "character/ControllerScript.h"
#include "character/Grid.h"
#include "character/BoatControl.h"
#include "character/CharacterAnimator.h"
#include "character/ControllerTarget.h"
#include "character/PathfindConfig.h"
#include "character/Q7ModelGrid.h"
#include "character/TeleportPointList.h"
#include "character/TriggerScript.h"
#include "core/FilePackageSystem.h"
#include "core/ImageBuffer.h"
#include "core/IniFile.h"
#include "core/Logger.h"
#include "core/MainWindow.h"
#include "core/ObjectRepository.h"
#include "core/PathTable.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "input/InputActions.h"
#include "input/InputCore.h"
#include "input/InputScript.h"
#include "model/ModelDataManager.h"
#include "model/ModelScript.h"
#include "model/MorphDataManager.h"
#include "model/ModelSettings.h"
#include "model/Q7Mesh.h"
#include "model/animation/AnimationCore.h"
#include "model/animation/AnimationDataManagerScript.h"
#include "physics/PhysicsCore.h"
#include "platform/system/SingleInstance.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "scene/Light.h"
#include "scene/LightSetLibrary.h"
#include "scene/Particle.h"
#include "scene/Scene.h"
#include "scene/SceneConfig.h"
#include "scene/SceneDataManager.h"
#include "scene/SkyDataManager.h"
#include "scene/Sprite.h"
#include "scene/SpriteData.h"
#include "scene/WaypointData.h"
#include "scene/camera/CameraConfig.h"
#include "script/ScriptCore.h"
#include "script/Timer.h"
#include "script/VariablesCore.h"
#include "sound/ScriptSoundManager.h"
#include "sound/SoundCore.h"
#include "stillframe/StillFrameData.h"
#include "stillframe/StillFrameScript.h"
#include "stillframe/StillFrameSystem.h"
#include "stillframe/UnicodeInputBox.h"
#include "story/DialogDataManager.h"
#include "story/DialogSceneFactory.h"
#include "story/DialogScript.h"
#include "story/GameScript.h"
#include "story/GameSetup.h"
#include "story/QuestDataManager.h"
#include "story/QuestLogic.h"
#include "story/QuestScript.h"
#include "story/SaveGame.h"
#include "story/SceneActionData.h"
#include "story/ScreenActionScript.h"

namespace {

// readGameTitle resolves this name through localText, below the root of the script locales; a
// missing entry gives an empty title and leaves the path table's game name as it was.
constexpr const char* TitleVariable = "system.SF_ui_title";

// The debug switches of section "debug": key, bit and default.
struct DebugFlag {
    const char* key;
    // A bit index, not a mask: readDebugFlags shifts 1u by it, so 5 sets 0x20. Values must stay
    // within 0..31 and differ from each other.
    int bit;
    bool defaultValue;
};
// With nothing configured, the true defaults are bits 1, 2, 3, 6, 7, 8, 9 and 16, which makes
// logFlags_ 0x103CE. The bits must agree with the debugflags masks that logFlags_ is tested
// against, such as ResourceLog and CameraLog.
constexpr DebugFlag DebugFlags[] = {
    {"input_log", 5, false},
    {"resource_log", 0, false},
    {"script_call_log", 1, true},
    {"quest_log", 2, true},
    {"enable_script_msg", 3, true},
    {"enable_script_debug_msg", 15, false},
    {"enable_script_log_msg", 16, true},
    {"character_animator_log", 4, false},
    {"triggers_log", 6, true},
    {"camera_log", 7, true},
    {"actions_log", 8, true},
    {"controller_log", 9, true},
    {"physics_log", 10, false},
    {"sound_log", 11, false},
    {"animation_event", 20, false},
};

// readLanguage passes "" as the default and takes an empty result to mean that the key is not
// configured, so a key set to empty text counts as not set there.
std::string configText(IniFile& config, const char* section, const char* key, const char* defaultText)
{
    return config.category(section).variable(key, true).getText(defaultText);
}

// The language of the user's locale ("de" for "de_DE.UTF-8"); empty for the C locale.
std::string localeLanguage()
{
    // The order is the POSIX precedence: the first variable that is set and not empty decides, and
    // the later ones are not consulted.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !value[0])
            continue;
        // The text up to the first '_', '.' or '@' is kept: "pt_BR.UTF-8" gives "pt", "sr@latin"
        // gives "sr", and "C.UTF-8" gives "C", which the next test catches.
        std::string language(value, std::strcspn(value, "_.@"));
        // This ends the search instead of moving on: with LC_ALL=C and LANG=de_DE the result is
        // empty, because LC_ALL outranks LANG.
        if (language == "C" || language == "POSIX")
            return {};
        return language;
    }
    return {};
}

} // namespace

// Members are initialised in the order of their declaration in the class, whatever the order of
// this list. Many cores take references to others, such as the logger's paths or the object
// repository's sound lock, so the declarations must keep each dependency ahead of its user. Links
// that point back to an earlier core are made in the body, once both ends exist.
GameCore::GameCore()
    : singleInstance_(std::make_unique<platform::system::SingleInstance>()),
      paths_(std::make_unique<PathTable>()),
      logger_(std::make_unique<Logger>(paths_.get())),
      mainLoop_(std::make_unique<ThisMainLoop>(*this)),
      mainWindow_(std::make_unique<ThisMainWindow>()),
      packages_(std::make_unique<FilePackageSystem>(*paths_)),
      config_(std::make_unique<IniFile>()),
      clocks_(std::make_unique<ClockSet>()),
      soundServices_(std::make_unique<GameSoundServices>()),
      sound_(std::make_unique<SoundCore>(*soundServices_)),
      soundCommands_(std::make_unique<GameSoundCommands>(*sound_)),
      objects_(std::make_unique<ObjectRepository>(*logger_, sound_->lock())),
      setup_(std::make_unique<GameSetup>()),
      saveGame_(std::make_unique<SaveGame>()),
      sky_(std::make_unique<SkyDataManager>(ResourceServices{*packages_, *clocks_, *saveGame_})),
      waypoints_(std::make_unique<WaypointDataManager>(ResourceServices{*packages_, *clocks_, *saveGame_})),
      // The shader level of the adapter in force: 0 on the fixed pipeline.
      lightSets_(std::make_unique<LightSetLibrary>(*packages_,
                                                   [this] {
                                                       // video_ comes later in this list, so the lambda may
                                                       // run only after construction has passed it. Reading
                                                       // the device and settings at each call means that a
                                                       // change of adapter or detail level shows at the
                                                       // next call.
                                                       return video_->device().isFixedPipeline()
                                                                  ? 0
                                                                  : static_cast<int>(video_->settingsInForce().details);
                                                   })),
      variables_(std::make_unique<VariablesCore>()),
      scripts_(std::make_unique<ScriptCore>()),
      globalTimers_(std::make_unique<TimerCore>(scripts_->engine())),
      timersApi_(std::make_unique<TimerCoreAPI>(globalTimers_.get())),
      quests_(std::make_unique<QuestDataManager>(ResourceServices{*packages_, *clocks_, *saveGame_})),
      questLogic_(std::make_unique<QuestLogic>(*quests_, scripts_->engine())),
      screenActionScript_(std::make_unique<ScreenActionScript>()),
      sceneActions_(std::make_unique<SceneActionDataManager>(ResourceServices{*packages_, *clocks_, *saveGame_})),
      dialogs_(std::make_unique<DialogDataManager>(ResourceServices{*packages_, *clocks_, *saveGame_},
                                                   scripts_->engine())),
      inputServices_(std::make_unique<GameInputServices>()),
      input_(std::make_unique<InputCore>(*inputServices_)),
      video_(std::make_unique<VideoSystem>()),
      stillFrames_(std::make_unique<StillFrameSystem>()),
      renderServices_(std::make_unique<GameRenderServices>()),
      render_(std::make_unique<RenderCore>(*video_, *stillFrames_, ResourceServices{*packages_, *clocks_, *saveGame_})),
      stillFrameRenderer_(std::make_unique<GameStillFrameRenderer>(*stillFrames_, *render_)),
      animation_(std::make_unique<AnimationCore>(ResourceServices{*packages_, *clocks_, *saveGame_})),
      physics_(std::make_unique<PhysicsCore>(ResourceServices{*packages_, *clocks_, *saveGame_})),
      scenePhysics_(std::make_unique<ScenePhysics>(*saveGame_)),
      pathGrids_(std::make_unique<PathGridDataManager>(ResourceServices{*packages_, *clocks_, *saveGame_}))
{
    // The physics core receives the save game through its ResourceServices, so this opposite half
    // of the link can only be set once both exist.
    saveGame_->setPhysics(physics_.get());
    // Shader time follows the real clock.
    render_->shaders().setRealClock(&clocks_->real);
    // The frame reaches the scene through its services and updates the object
    // contexts under the sound lock.
    render_->setFrameServices(renderServices_.get());
    // This is the same lock the object repository was built with, so the frame and the repository
    // exclude each other through one lock.
    render_->setRenderLock(&sound_->lock());
    render_->movies()->setSoundCore(sound_.get());
    // The renderer was constructed from a reference to render_, so it could not be a constructor
    // argument of RenderCore and is handed over afterwards.
    render_->setStillFrameRenderer(stillFrameRenderer_.get());
    render_->createFonts(ResourceServices{*packages_, *clocks_, *saveGame_});
    // The manager needs a finished RenderCore for its constructor, yet the render core is to own
    // it; the unique_ptr passes that ownership over. The scene data below follows the same
    // pattern.
    render_->adoptModelData(
        std::make_unique<ModelDataManager>(ResourceServices{*packages_, *clocks_, *saveGame_}, *render_));
    render_->idleCachePass = [this] { render_->tickIdleResources(); };
    render_->adoptSceneData(
        std::make_unique<SceneDataManager>(ResourceServices{*packages_, *clocks_, *saveGame_}, *render_));
    render_->adoptParticleData(
        std::make_unique<ParticleDataManager>(ResourceServices{*packages_, *clocks_, *saveGame_}));
    render_->adoptSpriteData(
        std::make_unique<SpriteDataManager>(ResourceServices{*packages_, *clocks_, *saveGame_}));
    // A reference, so the assignments below write into the texture manager's own services. The
    // executable folder is filled in later, by readSettings.
    TextureServices& textures = render_->textures().services();
    textures.packages = &packages_->database();
    textures.clock = &clocks_->real;
    // Several callbacks below keep this reference, so the engine object must stay in place for as
    // long as they can be called.
    ScriptEngine& engine = scripts_->engine();
    // The window knows nothing of the engine: it hands over an event name and a source, and the
    // script event is built and posted here.
    mainWindow_->setScriptEventPoster([&engine](const char* eventName, const char* source) {
        ScriptEvent event(eventName);
        engine.postEvent(event, source);
    });
    // The World's "camera_effect" reaches the current scene's camera.
    scripts_->world().setCameraEffect = [this](const char* name) { return setCameraEffect(name); };
    // Its other rows reach the game-level commands and the current scene.
    scripts_->world().game = &scripts_->adopt(std::make_unique<GameWorldScene>(*this));
    // Scripts reach the input core's classes as "input".
    engine.addBindings(ScriptEngine::InputBindings, [this](lua_State* L) { registerInputScripts(L, *input_); });
    // The global "animations" lists the packaged animations; the script system owns it.
    AnimationDataManagerScript& animations =
        scripts_->adopt(std::make_unique<AnimationDataManagerScript>(*packages_));
    // The captured name is itself a reference, so the lambda refers to the adopted object and
    // stays valid after the constructor returns. A local object or pointer captured this way would
    // dangle; the same holds for the other adopted scripts below.
    engine.addBindings(ScriptEngine::AnimationsBindings,
                       [&animations](lua_State* L) { registerAnimationsScript(L, animations); });
    // The global "morphs" lists the packaged lip-sync lines.
    engine.addBindings(ScriptEngine::MorphBindings,
                       [this](lua_State* L) { registerMorphScript(L, animation_->morphs()); });
    // Scripts reach every model as an "Object".
    const ObjectScriptServices& objectServices = scripts_->adopt(makeObjectScriptServices(*this));
    engine.addBindings(ScriptEngine::ObjectBindings,
                       [&objectServices](lua_State* L) { registerObjectScript(L, objectServices); });
    engine.addBindings(ScriptEngine::ControllerBindings,
                       [&engine](lua_State* L) { registerControllerScript(L, engine); });
    engine.addBindings(ScriptEngine::TriggerBindings,
                       [this](lua_State* L) { registerTriggerScript(L, scripts_->triggers()); });
    engine.addBindings(ScriptEngine::QuestBindings, [this](lua_State* L) { registerQuestScript(L, *questLogic_); });
    // Scenes make their dialogs from the dialog repository; scripts reach it as "dlg".
    setSceneObjectFactory(&scripts_->adopt(std::make_unique<DialogSceneFactory>(*dialogs_)));
    DialogDataManagerScript& dialogScript = scripts_->adopt(std::make_unique<DialogDataManagerScript>(*dialogs_));
    engine.addBindings(ScriptEngine::DialogDataManagerBindings,
                       [&dialogScript](lua_State* L) { registerDialogDataManagerScript(L, dialogScript); });
    engine.addBindings(ScriptEngine::DialogBindings, [](lua_State* L) { registerDialogScript(L); });
    // RenderCore was constructed with a reference to the still frames, so their way back to it,
    // and to the engine, cursor and variables, is set here as raw pointers. Those objects must not
    // be replaced afterwards.
    stillFrames_->connect(
        StillFrameServices{&engine, &input_->virtualDevices.cursor, render_.get(), variables_.get()});
    engine.addBindings(ScriptEngine::StillFrameBindings,
                       [this](lua_State* L) { registerStillFrameScript(L, *stillFrames_); });
    // This slot already has the registration just above. Both must reach the script state, so
    // addBindings has to add to a slot, not replace its content; QuestBindings is also used twice.
    engine.addBindings(ScriptEngine::StillFrameBindings,
                       [this](lua_State* L) { registerUnicodeEditScript(L, stillFrames_->inputBox()); });
    // Typed characters reach the still frames' text box.
    mainWindow_->setCharacterInput([this](char16_t character) { return stillFrames_->inputBox().onChar(character); });
    ScriptSoundManager& soundManager = scripts_->adopt(std::make_unique<ScriptSoundManager>(*sound_));
    engine.addBindings(ScriptEngine::SoundBindings,
                       [&soundManager](lua_State* L) { registerSoundScript(L, soundManager); });
    engine.addBindings(ScriptEngine::LightBindings, [](lua_State* L) { registerLightScript(L); });
    engine.addBindings(ScriptEngine::ParticleBindings, [](lua_State* L) { registerParticleScript(L); });
    engine.addBindings(ScriptEngine::SpriteBindings, [](lua_State* L) { registerSpriteScript(L); });
    engine.addBindings(ScriptEngine::ScreenActionsBindings,
                       [this](lua_State* L) { registerScreenActionScript(L, *screenActionScript_); });
    // The options reach the configuration, the input, the sound and the video; scripts see them as "setup".
    setup_->connect(GameSetupSystems{config_.get(), &input_->virtualDevices, sound_.get(), video_.get()});
    engine.addBindings(ScriptEngine::GameSetupBindings, [this](lua_State* L) { registerGameSetupScript(L, *setup_); });
    // Scenes load from queued events only: the queue marks the session while it runs them.
    GameScript& game = scripts_->adopt(std::make_unique<GameScript>(*saveGame_));
    engine.addBindings(ScriptEngine::QuestBindings, [&game](lua_State* L) { registerGameScript(L, game); });
    // The engine receives the address of the flags word, not a copy, so saveGame_ must stay the
    // same object while the engine can run its queue.
    engine.setQueuedCallFlag(&saveGame_->flags, SaveGame::QueuedCallBit);
    // The scene is looked up at each call, because the current scene changes during play. The
    // result is null, with an error logged, while no scene is loaded.
    timersApi_->setSceneLookup([this] { return timersInterface(); });
}

// The body runs before any member is destroyed, so these process-wide pointers are cleared while
// the cores still exist. Left set, they could be followed during the teardown of the members.
GameCore::~GameCore()
{
    setParticleSoundSink(nullptr);
    // The factory was adopted by scripts_ in the constructor and dies with it, so the pointer must
    // be dropped first.
    setSceneObjectFactory(nullptr);
}

// out is cleared before anything can fail, so a caller never keeps an earlier handle by mistake.
// Only a missing scene is logged; a scene without a main character just gives false.
bool GameCore::getMainCharacter(ObjectHandle& out)
{
    out.clear();
    Scene* scene = saveGame_->currentScene();
    if (!scene)
        return logger_->error("Can't get main character: load scene first");
    out = ObjectHandle(scene->mainCharacter().handle);
    return !out.empty();
}

// Returns null, after logging, when the parent is not a scene or the grid can't be made. Callers
// must not delete the result.
Grid* GameCore::createGridForLoading(ObjectHandle parentScene, const char* gridDataName)
{
    GameObject* scene = parentScene.get();
    if (!scene || scene->kind() != GameObjectKind::Scene) {
        logger_->error("Can't find parent scene for grid [%s]", gridDataName);
        return nullptr;
    }
    // The unique_ptr owns the grid until success is certain; only the release at the end gives
    // that ownership up.
    std::unique_ptr<Grid> grid = Grid::create(true, &pathGrids_->request(gridDataName, true), scene, nullptr);
    if (!grid) {
        logger_->error("Can't create grid [%s] for loading", gridDataName);
        return nullptr;
    }
    // From here on the object belongs to the game world, which deletes it.
    return grid.release();
}

// The static is built by the first call, and concurrent first calls wait for it. Re-entering this
// function while the constructor still runs is undefined behaviour, so code run from the
// constructor must not use instance() or the engine accessors below.
GameCore& GameCore::instance()
{
    static GameCore core;
    return core;
}

// This accessor and those that follow, down to engineDebugFlags, go through instance(), so
// whichever is called first builds the whole set of cores.
Logger& engineLog()
{
    return GameCore::instance().logger();
}

PathTable& enginePaths()
{
    return GameCore::instance().paths();
}

IniFile& engineConfig()
{
    return GameCore::instance().config();
}

ClockSet& engineClocks()
{
    return GameCore::instance().clocks();
}

ObjectRepository& engineObjects()
{
    return GameCore::instance().objects();
}

// The flags come back by value: a caller that stores them won't notice a later readDebugFlags.
uint32_t engineDebugFlags()
{
    return GameCore::instance().logFlags();
}

// The configuration is replaced by assignment, so config_ keeps its address and the pointer given
// to setup_ in the constructor stays valid. Allocating a new IniFile here would leave setup_ with
// the old one.
void GameCore::readSettings()
{
    // The settings come from this start's files alone: a game started again in
    // this process must not see the keys of the one before.
    *config_ = IniFile{};
    config_->readGameConfig();
    // Each core's reader in the fixed order; the debug switches come last, so no
    // reader before them sees them set.
    readSimulationConfig(*config_);
    render_->readRenderConfig(*config_);
    readGameConfig(*config_, *render_, *saveGame_);
    readImageExportSettings(*config_);
    sound_->readSettings(*config_);
    physics_->readSettings(*config_);
    readSetupDefaults(*config_);
    setup_->readSetupDefaultsConfig(*config_);
    variables_->readTempVarsCount(*config_);
    readLanguage();
    // Must stay ahead of the two setResourceLog calls below, which test the bits it sets.
    readDebugFlags();
    readPathfindConfig(*config_);
    readTeleportConfig(*config_);
    readSceneGridConfig(*config_);
    readControllerTargetConfig(*config_);
    readCharacterAnimatorConfig(*config_);
    readBoatConfig(*config_);
    readSceneNpcConfig(*config_);
    readSceneConfig(*config_);
    // The frame clears to the default background until a sky sets its own.
    render_->video().frameClear.background = sceneSettings().background;
    readModelConfig(*config_);
    readParticleConfig(*config_, particleConfig());
    readModelActionConfig(*config_);
    readMeshInstanceConfig(*config_);
    readCameraConfig(*config_);
    readCameraClipConfig(*config_);
    packages_->setResourceLog((logFlags_ & debugflags::ResourceLog) != 0);
    readTextureConfig(*config_, render_->textures().config());
    readMovieConfig(*config_, render_->movies()->config());
    // The settings are collected in a local and applied in one call, so the still frames never see
    // a half-read configuration.
    StillFrameConfig stillFrameSettings;
    readStillFrameConfig(*config_, stillFrameSettings);
    stillFrames_->applyConfig(stillFrameSettings);
    render_->textures().setResourceLog((logFlags_ & debugflags::ResourceLog) != 0);
    render_->textures().services().executableFolder = paths_->get(PathTable::ExecutableFolder);
}

// The two ways to reach the fallback differ: missing locales are logged as an error, while a name
// missing from existing locales is silent. The result is a copy, so it doesn't depend on the
// variables afterwards.
std::u16string GameCore::localText(const char* name, std::u16string_view fallback)
{
    const ScriptLocales& locales = variables_->locales();
    if (!locales.root()) {
        logger_->error("\n\nCan't find script variable [%s.%s]", locales.scriptName(), name);
        return std::u16string(fallback);
    }
    const ScriptVariable* node = locales.nodeAt(name);
    return node ? node->asWideString() : std::u16string(fallback);
}

// Needs the script locales to be in place, since the title is read from them. An empty or unusable
// title leaves the path table unchanged.
void GameCore::readGameTitle()
{
    const std::u16string wide = localText(TitleVariable, u"");
    if (wide.empty())
        return;
    // The path table takes narrow text, so the title is converted with the game's code page before
    // its characters are checked as bytes.
    std::string title = toNarrow(wide, gameCodePage());
    // Each forbidden character becomes one space, so the length is kept: "Quest: Part 1/2" becomes
    // "Quest  Part 1 2", with two spaces after "Quest".
    for (char& c : title) {
        // Plain char may be signed: byte 0xE4 would then be -28, fall below 0x20 and be blanked,
        // which would strip accented letters from the title.
        const auto byte = static_cast<unsigned char>(c);
        // The title names a folder: no drive marks, control characters or separators.
        if (c == ':' || byte < 0x20 || c == '/' || c == '\\')
            c = ' ';
    }
    // These two names mean the current and the parent folder, so they pass the character filter
    // but still can't be used. The cast lets a void function log and return in one statement.
    if (title == "." || title == "..")
        return static_cast<void>(logger_->error("Game title [%s] can't name the game's folder", title.c_str()));
    // Must come before followLogPath, which moves the log to the folder that depends on this name.
    paths_->set(PathTable::GameName, title.c_str());
    // Lines logged so far went to the folder of no title: they move to the title's.
    if (!logger_->followLogPath())
        logger_->error("Can't move the log to [%s]", paths_->get(PathTable::LogFile));
}

// The sources run from weakest to strongest, each overwriting the last: with "reglang" set,
// LANG=de_DE and "lang" set to "en", Language is first "de" and ends as "en".
void GameCore::readLanguage()
{
    // There is no registry: a configured registry key stands for the user's locale.
    if (!configText(*config_, "game", "reglang", "").empty()) {
        const std::string language = localeLanguage();
        // Empty for the C locale or an unset environment; the language already in the path table
        // then stays.
        if (!language.empty()) {
            paths_->set(PathTable::Language, language.c_str());
            logger_->info("Detected language selection from registry [%s]", language.c_str());
        }
    }
    // The debug language has its own entry in the path table, so it doesn't compete with the two
    // sources of Language.
    const std::string debugLanguage = configText(*config_, "game", "debug_lang", "");
    if (!debugLanguage.empty()) {
        paths_->set(PathTable::DebugLanguage, debugLanguage.c_str());
        logger_->info("Detected debug language selection in configuration file [%s]", debugLanguage.c_str());
    }
    const std::string language = configText(*config_, "game", "lang", "");
    if (!language.empty()) {
        paths_->set(PathTable::Language, language.c_str());
        logger_->info("Detected language selection in configuration file [%s]", language.c_str());
    }
    // The identifier is set on every run; without a configured "id" it is the literal text
    // "undefined".
    saveGame_->setGameId(configText(*config_, "game", "id", "undefined"));
}

void GameCore::readDebugFlags()
{
    // Starting from zero makes a repeated readSettings drop switches that are no longer enabled.
    logFlags_ = 0;
    IniCategory& debug = config_->category("debug");
    for (const DebugFlag& flag : DebugFlags) {
        // The default is stored first, so the switch has a defined value even if the read leaves
        // it alone.
        bool on = flag.defaultValue;
        debug.variable(flag.key, true).getBool(on, flag.defaultValue);
        if (on) {
            // The unsigned 1 keeps the shift well defined up to bit 31; "animation_event", bit 20,
            // adds 0x100000. Only enabled switches are logged.
            logFlags_ |= 1u << flag.bit;
            logger_->info("Enabled flag [%s] %s.", "debug", flag.key);
        }
    }
}
