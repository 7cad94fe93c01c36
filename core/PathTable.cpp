/*
 * Keeps paths and names in fixed-size text slots, where base slots hold inputs and the slots from
 * FirstDerived up are computed from them. set stores a base text, lower-cases it where allowed and
 * asks readersOf which recipes must run: all of them, the three rule paths or none. rebuild works
 * upward through the slot numbers because later recipes read earlier results. initializeFrom fills
 * base slots from the executable's path, the user folder and the local time.
 */
#include "core/PathTable.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

#include "core/FilePath.h"
#include "core/Logger.h"
#include "platform/system/System.h"

namespace {

constexpr int MaxSlotText = PathTable::SlotSize - 1;
constexpr int FormatBufferSize = 2048;
constexpr int ExecutablePathLimit = 511;
constexpr int ExecutableFolderCopy = 27;
constexpr int ScriptName = 19;
constexpr int ModelName = 7;
constexpr int AnimationName = 10;
constexpr int ShaderLogName = 13;

// Slots holding folders and names the operating system gives keep their case;
// every other base slot is lower-cased on rebuild.
bool keepsCase(int slot)
{
    // On a case-sensitive file system a folder whose case was changed could not be found any more.
    switch (slot) {
    case PathTable::ExecutableName:
    case PathTable::DataRoot:
    case PathTable::ExecutableFolder:
    case PathTable::UserBase:
    case ExecutableFolderCopy:
    case PathTable::GameFolderRoot:
    case PathTable::PackageRoot:
    case PathTable::Drive:
    case PathTable::RuleRoot:
        return true;
    default:
        return false;
    }
}

// Which recipes read a base slot: the package rule slots are read only by the
// rule paths (45-47), which the package build changes at every package; the
// slots not listed here are read by no recipe.
enum class Readers { None, RulePaths, All };

Readers readersOf(int slot)
{
    // Must agree with the recipes in rebuild and rebuildRulePaths: a base slot that a recipe reads
    // but this switch leaves out would let set keep outdated paths.
    switch (slot) {
    case PathTable::PackageRoot:
    case PathTable::RuleRoot:
    case PathTable::GroupLastComponent:
    case PathTable::GroupName:
    case PathTable::RuleSource:
        return Readers::RulePaths;
    case PathTable::ExecutableName:
    case PathTable::DataRoot:
    case PathTable::ExecutableFolder:
    case PathTable::UserBase:
    case PathTable::GameName:
    case 6:
    case ModelName:
    case AnimationName:
    case 11:
    case PathTable::ShaderPackageName:
    case ShaderLogName:
    case PathTable::VariableDumpName:
    case PathTable::Language:
    case PathTable::DebugLanguage:
    case PathTable::SaveName:
    case PathTable::GameFolderRoot:
    case PathTable::StartTime:
        return Readers::All;
    default:
        return Readers::None;
    }
}

void lowerCaseInPlace(char* text)
{
    for (; *text; ++text) {
        if (*text >= 'A' && *text <= 'Z')
            *text = static_cast<char>(*text - 'A' + 'a');
    }
}

FilePath joined(std::initializer_list<const char*> parts)
{
    FilePath path;
    for (const char* part : parts)
        path.set(part);
    return path;
}

FilePath withExtension(FilePath path, const char* extension)
{
    path.setExtension(extension);
    return path;
}

// Appends a suffix to the last component, keeping the component's length limit.
void appendToLast(FilePath& path, const char* suffix)
{
    if (path.count() == 0)
        return;
    std::string& name = path.last();
    name += suffix;
    if (name.size() > static_cast<std::size_t>(FilePath::MaxComponentLength))
        name.resize(FilePath::MaxComponentLength);
}

std::string lastComponent(const FilePath& path)
{
    return path.count() > 0 ? path.component(path.count() - 1) : std::string();
}

} // namespace

PathTable::PathTable()
{
    // copyInto stores without a rebuild; built_ is still false, so the first call of set with a
    // valid slot runs all recipes.
    copyInto(DebugLanguage, "ru");
    // The root of the file system plays the part of the drive.
    copyInto(Drive, "/");
}

void PathTable::copyInto(int slot, const char* text)
{
    // Null counts as empty text, and longer text is cut so that the terminator fits into the slot.
    const std::size_t length = text ? strnlen(text, MaxSlotText) : 0;
    std::memcpy(slots_[slot], text ? text : "", length);
    slots_[slot][length] = '\0';
}

void PathTable::set(int slot, const char* text)
{
    if (slot < 0 || slot >= SlotCount)
        return;
    // The text may lie in a slot of this table (even this one): copy it out first.
    const std::string copy(text ? text : "", text ? strnlen(text, MaxSlotText) : 0);
    copyInto(slot, copy.c_str());
    // Every base slot but this one is already as a rebuild leaves it, so only the
    // recipes reading this slot need to run again.
    if (!built_ || slot >= FirstDerived) {
        // A text set on a slot that a recipe writes does not last: the rebuild puts the computed
        // path back.
        rebuild();
        return;
    }
    if (!keepsCase(slot))
        lowerCaseInPlace(slots_[slot]);
    switch (readersOf(slot)) {
    case Readers::All:
        rebuild();
        break;
    case Readers::RulePaths:
        rebuildRulePaths();
        break;
    case Readers::None:
        break;
    }
}

void PathTable::format(int slot, const char* format, ...)
{
    char buffer[FormatBufferSize] = {};
    va_list args;
    va_start(args, format);
    // The text is built outside the table, so the arguments may point into the very slot being
    // set.
    formatTextV(buffer, sizeof buffer, format, args);
    va_end(args);
    set(slot, buffer);
}

void PathTable::setFromPath(int slot, const FilePath& path)
{
    set(slot, path.toString().c_str());
}

void PathTable::rebuild()
{
    for (int slot = 0; slot < FirstDerived; ++slot) {
        if (!keepsCase(slot))
            lowerCaseInPlace(slots_[slot]);
    }

    const auto s = [this](int slot) { return static_cast<const char*>(slots_[slot]); };
    // Results go in through copyInto, since set answers a derived slot with a rebuild and would
    // recurse without end.
    const auto store = [this](int slot, const FilePath& path) { copyInto(slot, path.toString().c_str()); };

    store(41, joined({s(DataRoot)}));
    store(42, joined({s(ExecutableFolder)}));
    // With the user base "/data/u" and the game name "Game", which is lower-cased as a base slot,
    // this gives "/data/u/Games/game"; the fixed part keeps its case.
    store(43, joined({s(UserBase), "Games", s(GameName)}));
    store(44, joined({s(41), "data.txt"}));
    rebuildRulePaths();
    store(48, joined({s(GameFolderRoot), ".export"}));
    store(49, joined({s(GameFolderRoot), ".particles"}));
    store(50, joined({s(49), "source"}));
    store(51, joined({s(49), "export"}));
    // The names take slots 52 to 56 in list order. Slots 57 to 60 read 52, 53, 55 and 56 by
    // number, so a name added or moved here shifts what they get.
    int slot = 52;
    for (const char* name : {"scenes", "models", "physics", "textures", "animations"})
        store(slot++, joined({s(48), name}));
    store(57, joined({s(52), s(6)}));
    store(58, joined({s(53), s(6)}));
    store(59, joined({s(55), s(6)}));
    store(60, joined({s(56), s(6)}));
    store(61, withExtension(joined({s(57), s(11)}), ".ms4"));
    store(62, withExtension(joined({s(58), s(ModelName)}), ".mx4"));
    store(63, withExtension(joined({s(60), s(AnimationName)}), ".ani4"));
    store(64, joined({s(GameFolderRoot), ".texture/default"}));
    store(65, joined({s(GameFolderRoot), ".texture/locales/", s(Language)}));
    store(66, joined({s(GameFolderRoot), ".sound/effect"}));
    store(67, joined({s(GameFolderRoot), ".sound/ambient"}));
    store(68, joined({s(GameFolderRoot), ".sound/voice/", s(Language)}));
    store(69, joined({s(GameFolderRoot), ".sound/music"}));
    store(70, joined({s(GameFolderRoot), ".movie/default/"}));
    store(71, joined({s(GameFolderRoot), ".movie/locales/", s(Language)}));
    store(72, joined({s(GameFolderRoot), ".script"}));
    store(73, joined({s(GameFolderRoot), ".text"}));
    store(74, joined({s(73), "globals"}));
    store(75, joined({s(73), "locales/", s(Language)}));
    store(76, joined({s(73), "locales/", s(DebugLanguage)}));
    slot = 77;
    for (const char* name : {"quests", "dialogs", "animation/map", "animation/rules"})
        store(slot++, joined({s(73), name}));
    store(81, joined({s(GameFolderRoot), ".data"}));
    slot = 82;
    for (const char* name : {"lightset", "sky", "material", "waypoint", "actions"})
        store(slot++, joined({s(81), name}));
    store(87, joined({s(73), "setup/rain"}));
    store(88, joined({s(43), "setup.ini"}));
    slot = 89;
    for (const char* name : {"game.ini", "user.ini", "tools.ini", "sf_surface.ini", "font.ini"})
        store(slot++, joined({s(GameFolderRoot), name}));
    store(94, joined({s(GameFolderRoot), "save"}));
    store(95, withExtension(joined({s(94), s(SaveName)}), ".jpg"));
    store(96, joined({s(43), "save"}));
    store(97, withExtension(joined({s(96), s(SaveName)}), ".jpg"));
    store(98, withExtension(joined({s(83), s(11)}), ".rmap"));
    store(99, joined({s(42), s(ExecutableName)}));
    store(100, joined({s(43), s(ExecutableName)}));

    FilePath log = joined({s(100)});
    // The file name is kept before removeLast drops it, so that "log" can go in between: "app.bin"
    // in the user's game folder becomes "log/app.log".
    const std::string logName = lastComponent(log);
    if (log.count() > 0) {
        log.removeLast();
        log.set("log");
        log.set(logName.c_str());
    }
    store(101, withExtension(log, ".log"));

    slot = 102;
    for (const char* suffix :
         {"_error", "_script", "~ Script Log", "_quest", "_dialog", "_animation", "_system", "_resource"}) {
        FilePath named = joined({s(101)});
        // The extension comes off first, so the suffix lands before it: "app.log" becomes "app",
        // then "app_error", then "app_error.log". Without this the suffix would follow ".log".
        named.removeExtension();
        appendToLast(named, suffix);
        store(slot++, withExtension(named, ".log"));
    }

    // Backup names of the log files: the log folder, "backup", the start time of
    // the run, then the file name of slot 101 (110) or of slots 102-109 (111-118).
    for (int backup = 110; backup <= 118; ++backup) {
        // Slot 110 takes its name from 101 and slot 118 from 109, which are stored above.
        // "log/app_error.log" turns into "log/backup", a folder with the start time, and
        // "app_error.log".
        FilePath source = joined({s(101 + backup - 110)});
        const std::string name = lastComponent(source);
        source.removeLast();
        source.set("backup");
        source.set(s(StartTime));
        source.set(name.c_str());
        store(backup, source);
    }

    store(119, joined({s(42), s(ShaderPackageName)}));
    store(120, joined({s(43), "device.xml"}));
    store(121, joined({s(43), "log.pak"}));
    store(122, joined({s(43), "video.dat"}));
    store(123, joined({s(43), ".log/shader/", s(ShaderLogName)}));
    store(124, joined({s(43), ".log/var/", s(VariableDumpName)}));
    FilePath values = joined({s(124)});
    appendToLast(values, "__value.xml");
    store(125, values);
    const std::string camera = std::string(s(6)) + "_" + s(ModelName) + "_" + s(AnimationName) + ".cam";
    store(126, joined({s(43), ".log", camera.c_str()}));
    store(127, joined({s(42), ".shaders"}));
    store(128, joined({s(127), ".recompile.txt"}));
    store(129, joined({s(GameFolderRoot), ".version"}));
    store(130, joined({s(DataRoot), ".version"}));
    // From here on set may run part of the recipes, because each of them has run once.
    built_ = true;
}

void PathTable::rebuildRulePaths()
{
    const auto s = [this](int slot) { return static_cast<const char*>(slots_[slot]); };
    const auto store = [this](int slot, const FilePath& path) { copyInto(slot, path.toString().c_str()); };
    // Kept apart from rebuild so that changing a rule slot costs three recipes and not the whole
    // table; none of the other recipes reads slots 45 to 47.
    store(45, joined({s(RuleRoot), s(RuleSource)}));
    store(46, joined({s(PackageRoot), s(GroupName)}));
    store(47, joined({s(PackageRoot), "data", s(GroupLastComponent)}));
}

int PathTable::initialize()
{
    const std::optional<std::string> executable = platform::system::executablePath();
    const std::optional<std::string> userFolder = platform::system::userDataFolder();
    // A missing executable path is passed as null and ends in ModeNoExecutable, while a missing
    // user folder becomes empty text and leaves the user base at the executable's folder.
    return initializeFrom(executable ? executable->c_str() : nullptr, userFolder ? userFolder->c_str() : "");
}

int PathTable::initializeFrom(const char* executablePath, const char* userDataFolder)
{
    // This check comes before any slot is changed, so a failed start leaves the table as it was.
    if (!executablePath || !executablePath[0]) {
        engineLog().error("Cant access to executable name");
        return ModeNoExecutable;
    }

    const std::string executable(executablePath, strnlen(executablePath, ExecutablePathLimit));
    FilePath folder(executable.c_str());
    set(ExecutableName, lastComponent(folder).c_str());
    set(Drive, folder.absolute() ? "/" : (folder.count() > 0 ? folder.component(0).c_str() : ""));

    folder.removeLast();
    // These slots start at the executable's folder; DataRoot is replaced below, and UserBase too
    // when a user folder was given.
    const int folderSlots[] = {DataRoot, PackageRoot, GameFolderRoot, ExecutableFolderCopy, ExecutableFolder, UserBase};
    for (int slot : folderSlots)
        setFromPath(slot, folder);
    set(GameName, "Game");

    // The data root is the nearest folder, from the executable's folder up to the
    // root, that holds the package rules file.
    std::string dataRoot;
    // For "/opt/game/bin/app" this looks in "/opt/game/bin", "/opt/game", "/opt" and "/". The root
    // has no components but is absolute, so it is still tried, and the count check then ends the
    // loop, as an absolute path would keep the condition true. When nothing is found, dataRoot
    // stays empty and the slot is set to empty text.
    for (FilePath probe = folder; probe.count() > 0 || probe.absolute(); probe.removeLast()) {
        FilePath rules = probe;
        rules.set("data.txt");
        if (fileExists(rules.toString().c_str())) {
            dataRoot = probe.toString();
            break;
        }
        if (probe.count() == 0)
            break;
    }
    set(DataRoot, dataRoot.c_str());

    set(ScriptName, "main.qpr");
    set(Language, "en");
    const platform::system::LocalTime now = platform::system::localTime();
    char stamp[256] = {};
    // Zero padding makes the names sort by time, and without slashes or colons the stamp works as
    // one folder name in the backup paths.
    std::snprintf(stamp, sizeof stamp, "%04i-%02i-%02i %02i-%02i-%02i", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    set(StartTime, stamp);
    format(SaveName, "%s", "quicksave");

    if (userDataFolder && userDataFolder[0])
        setFromPath(UserBase, FilePath(userDataFolder));

    engineLog().systemInfo("Enter to game mode");
    engineLog().systemInfo("Executable launched from [%s]", executablePath);

    // Slots 6 and 11 feed scene, model and texture paths, so slots such as 57 and 61 get their
    // full text in this loop.
    for (int slot : {6, 5, 11})
        set(slot, "game");
    return ModeGame;
}
