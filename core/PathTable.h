#pragma once
// The run-time path table: 131 text slots. Slots 0-40 are base slots set by the
// engine; slots 41-130 are derived from fixed recipes and rebuilt after every change
// (only the recipes that read the changed slot once the table has been built).

#include <cstdarg>

class FilePath;

class PathTable {
public:
    static constexpr int SlotCount = 131;
    static constexpr int SlotSize = 1024;
    static constexpr int FirstDerived = 41;

    // Base slots with a role.
    enum Base {
        ExecutableName = 0,
        DataRoot = 1,
        ExecutableFolder = 2,
        UserBase = 3,
        GameName = 4,
        ShaderPackageName = 12,
        VariableDumpName = 21,
        Language = 22,
        DebugLanguage = 23,
        SaveName = 24,
        PackageNumber = 25,
        PackageLanguage = 26,
        GameFolderRoot = 28,
        PackageRoot = 29,
        Drive = 30,
        RuleRoot = 31,
        RuleSourceExtension = 32,
        RuleTargetExtension = 33,
        GroupLastComponent = 34,
        GroupName = 35,
        RuleSource = 36,
        RulePrefix = 37,
        StartTime = 40,
    };

    // Derived slots that other parts of the engine read.
    enum Derived {
        DataRootPath = 41,
        ExecutableFolderPath = 42,
        UserFolder = 43,
        RulesFile = 44,
        RuleSourcePath = 45,
        GroupPackageFile = 46,
        GlobalVariables = 74,
        LocalVariables = 75,
        SetupIni = 88,
        GameIni = 89,
        UserIni = 90,
        ToolsIni = 91,
        SurfaceIni = 92,
        FontIni = 93,
        UserSaveFolder = 96,
        SaveFile = 97,
        ExecutableFile = 99,
        LogFile = 101,
        ShaderPackage = 119,
        VariableDump = 124,
        VariableValueDump = 125,
    };

    // Application modes returned by initialize.
    static constexpr int ModeGame = 11;
    static constexpr int ModeNoExecutable = 19;

    PathTable();

    // Fills the base slots from the executable's location; returns ModeGame, or
    // ModeNoExecutable when the executable's path cannot be had.
    int initialize();
    // As initialize, with the executable's path and the user's data folder given
    // (empty user folder: keep the executable's folder).
    int initializeFrom(const char* executablePath, const char* userDataFolder);

    void set(int slot, const char* text);
    void format(int slot, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void setFromPath(int slot, const FilePath& path);
    // Lower-cases the base slots that do not keep their case and derives every other slot.
    void rebuild();

    const char* get(int slot) const { return slots_[slot]; }
    const char* operator[](int slot) const { return slots_[slot]; }

private:
    void copyInto(int slot, const char* text);
    // The derived slots of the package rule being read (45-47).
    void rebuildRulePaths();

    char slots_[SlotCount][SlotSize] = {};
    bool built_ = false;
};
