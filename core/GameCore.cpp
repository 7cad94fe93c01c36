/*
 * Builds the process-wide game object and turns the configuration into settings: language, game
 * title, save-game id and debug flags. The constructor connects the main window to the script
 * engine, so window events become script events. readSettings loads the configuration first and
 * then passes it to each reader, while the title comes from the scripts' localised variables
 * through localText, so those must be loaded before it is read. Code elsewhere reaches the log
 * through engineLog, which goes through the singleton.
 */
#include "core/GameCore.h"

#include <cstdlib>
#include <cstring>

#include "core/TextUtils.h"
#include "input/InputActions.h"

namespace {

constexpr const char* DefaultTitle = "Game";
constexpr const char* TitleVariable = "system.SF_ui_title";

// The debug switches of section "debug": key, bit and default.
struct DebugFlag {
    const char* key;
    int bit;
    bool defaultValue;
};
// Each bit is a shift count into logFlags_, so it must be unique and below 32; the order of rows
// is free. With every default in force the word is 0x103CE (bits 1, 2, 3, 6, 7, 8, 9 and 16).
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

std::string configText(IniFile& config, const char* section, const char* key, const char* defaultText)
{
    return config.category(section).variable(key, true).getText(defaultText);
}

// The language of the user's locale ("de" for "de_DE.UTF-8"); empty for the C locale.
std::string localeLanguage()
{
    // The first variable that is set and not empty decides, following the POSIX precedence.
    // LC_ALL=C therefore gives no language even when LANG names one.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !value[0])
            continue;
        // Cutting at the first of these marks also reduces "C.UTF-8" to "C", which the next test
        // treats as no language.
        std::string language(value, std::strcspn(value, "_.@"));
        if (language == "C" || language == "POSIX")
            return {};
        return language;
    }
    return {};
}

} // namespace

GameCore::GameCore() : logger_(&paths_)
{
    ScriptEngine& engine = scripts_.engine();
    // The poster keeps a reference to the engine, so the engine must be alive whenever the window
    // posts an event.
    mainWindow_.setScriptEventPoster([&engine](const char* eventName, const char* source) {
        ScriptEvent event(eventName);
        engine.postEvent(event, source);
    });
    // No scene is ever current yet, so there are no scene timers.
    timersApi_.setSceneLookup([this]() -> TimerCore* {
        logger_.error("Can't get timers interface: Create scene first");
        return nullptr;
    });
}

GameCore& GameCore::instance()
{
    // Built on the first call. Nothing the constructor runs may call instance() or engineLog(),
    // since re-entering the initialisation of a local static is undefined.
    static GameCore core;
    return core;
}

Logger& engineLog()
{
    return GameCore::instance().logger();
}

void GameCore::readSettings()
{
    config_.readGameConfig();
    readSimulationConfig(config_);
    variables_.readTempVarsCount(config_);
    readLanguage();
    readDebugFlags();
    readSetupDefaults(config_);
    // Must follow readDebugFlags, which fills the word tested here.
    packages_.setResourceLog((logFlags_ & debugflags::ResourceLog) != 0);
}

std::u16string GameCore::localText(const char* name, std::u16string_view fallback)
{
    const ScriptLocales& locales = variables_.locales();
    if (!locales.root()) {
        logger_.error("\n\nCan't find script variable [%s.%s]", locales.scriptName(), name);
        return std::u16string(fallback);
    }
    const ScriptVariable* node = locales.nodeAt(name);
    // A missing variable gives the fallback silently; a missing root, above, is logged.
    return node ? node->asWideString() : std::u16string(fallback);
}

void GameCore::readGameTitle()
{
    const std::u16string wide = localText(TitleVariable, u"");
    if (wide.empty())
        return;
    std::string title = toNarrow(wide, gameCodePage());
    for (char& c : title) {
        // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20, turning
        // accented letters into spaces; the unsigned copy prevents that.
        const auto byte = static_cast<unsigned char>(c);
        // The title names a folder: no drive marks, control characters or separators.
        if (c == ':' || byte < 0x20 || c == '/' || c == '\\')
            c = ' ';
    }
    // These two names mean the current and the parent folder, so the title is refused and GameName
    // stays unchanged.
    if (title == "." || title == "..")
        return static_cast<void>(logger_.error("Game title [%s] can't name the game's folder", title.c_str()));
    paths_.set(PathTable::GameName, title.c_str());
}

void GameCore::readLanguage()
{
    // There is no registry: a configured registry key stands for the user's locale.
    if (!configText(config_, "game", "reglang", "").empty()) {
        const std::string language = localeLanguage();
        if (!language.empty()) {
            paths_.set(PathTable::Language, language.c_str());
            logger_.info("Detected language selection from registry [%s]", language.c_str());
        }
    }
    const std::string debugLanguage = configText(config_, "game", "debug_lang", "");
    if (!debugLanguage.empty()) {
        paths_.set(PathTable::DebugLanguage, debugLanguage.c_str());
        logger_.info("Detected debug language selection in configuration file [%s]", debugLanguage.c_str());
    }
    const std::string language = configText(config_, "game", "lang", "");
    if (!language.empty()) {
        paths_.set(PathTable::Language, language.c_str());
        logger_.info("Detected language selection in configuration file [%s]", language.c_str());
    }
    saveGame_.setGameId(configText(config_, "game", "id", "undefined"));
}

void GameCore::readDebugFlags()
{
    // Starting from zero lets a repeated read switch off flags that an earlier one had set.
    logFlags_ = 0;
    IniCategory& debug = config_.category("debug");
    for (const DebugFlag& flag : DebugFlags) {
        bool on = flag.defaultValue;
        debug.variable(flag.key, true).getBool(on, flag.defaultValue);
        if (on) {
            logFlags_ |= 1u << flag.bit;
            logger_.info("Enabled flag [%s] %s.", "debug", flag.key);
        }
    }
}
