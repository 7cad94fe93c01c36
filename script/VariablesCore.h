#pragma once
// The repositories of script variables: the global variables (settings, tables
// and the script state that goes into save games) and the localised variables
// (texts), each one tree loaded from the packages, and VariablesCore, which holds
// both and the temporary variables that scripts use as scratch space.

#include <memory>
#include <string_view>
#include <vector>

#include "core/DataManager.h"
#include "script/ScriptVariable.h"

class FilePackageSystem;
class IniFile;
struct lua_State;

// A repository: one tree, loaded from its single packed file (".ptxt4"), or
// assembled from compiled resources (".txt4") mounted at their paths.
class ScriptVariableTemplate : public DataManager {
public:
    ScriptVariableTemplate() = default;
    ~ScriptVariableTemplate() override;
    ScriptVariableTemplate(const ScriptVariableTemplate&) = delete;
    ScriptVariableTemplate& operator=(const ScriptVariableTemplate&) = delete;

    const char* sourceExtension() const override { return ".xls"; }
    const char* compiledExtension() const override { return ".txt4"; }
    bool isCompiledKind() const override { return false; }
    const char* singleFileExtension() const override { return ".ptxt4"; }

    // A compiled resource: a mount path and a tree merged into the root there.
    int readResource(DataStream& stream, const char* name, int argument) override;
    // The single packed file: the whole tree, which replaces the root's.
    int readSingleFile(DataStream& stream, const char* name, int argument) override;
    int writeSingleFile(DataStream& stream, const char* name) override;
    // Loads the repository from the packages given to setPackages.
    bool initialize() override;
    void release() override;

    // The repository's name in full variable paths: "globals" or "locales".
    virtual const char* scriptName() const = 0;
    // An empty repository of the same kind reading the same packages.
    virtual std::unique_ptr<ScriptVariableTemplate> makeEmpty() const = 0;

    void setPackages(FilePackageSystem* packages) { packages_ = packages; }
    FilePackageSystem* packages() const { return packages_; }

    // The root, or null before the first load.
    ScriptVariable* root() const { return root_.get(); }
    // The node at a relative path ("" for the root itself), or null.
    ScriptVariable* nodeAt(std::string_view relativePath) const;

private:
    ScriptVariable& ensureRoot();

    std::unique_ptr<ScriptVariable> root_;
    FilePackageSystem* packages_ = nullptr;
};

class ScriptGlobals : public ScriptVariableTemplate {
public:
    int typeId() const override { return 33; }
    const char* description() const override { return "Game global variables data"; }
    const char* folder() const override { return "var"; }
    const char* singleFileName() const override { return "globals"; }
    const char* scriptName() const override { return "globals"; }
    std::unique_ptr<ScriptVariableTemplate> makeEmpty() const override;
};

class ScriptLocales : public ScriptVariableTemplate {
public:
    int typeId() const override { return 34; }
    const char* description() const override { return "Game locales variables data"; }
    const char* folder() const override { return "loc"; }
    const char* singleFileName() const override { return "locale"; }
    const char* scriptName() const override { return "locales"; }
    std::unique_ptr<ScriptVariableTemplate> makeEmpty() const override;
};

class VariablesCore {
public:
    // Temporary variables made when the configuration does not say.
    static constexpr int DefaultTempVarsCount = 10;
    // Most temporary variables a configuration may ask for.
    static constexpr int MaxTempVarsCount = 1000;

    VariablesCore();
    ~VariablesCore();
    VariablesCore(const VariablesCore&) = delete;
    VariablesCore& operator=(const VariablesCore&) = delete;

    // Loads both repositories from the packages (both are always tried); true when
    // both loaded. The packages are kept for later reloads.
    bool initialize(FilePackageSystem& packages);

    // The modified global variables as a save-game block; bytes or a negative status.
    int write(DataStream& stream) const;
    // Restores a save-game block over the current global tree. The block is read
    // whole before anything is applied, so a damaged block changes nothing.
    int read(DataStream& stream);

    // The "temp_vars_count" key of the "script" section: its number when it has a
    // value (0 when that is not a number), else DefaultTempVarsCount.
    int readTempVarsCount(const IniFile& config);
    int tempVarsCount() const { return tempVarsCount_; }

    ScriptGlobals& globals() { return *globals_; }
    ScriptLocales& locales() { return *locales_; }
    // Replaces the temporary variables by `count` empty ones named "locales_temp%i".
    std::vector<std::unique_ptr<ScriptVariable>>& makeTemporaries(int count);
    const std::vector<std::unique_ptr<ScriptVariable>>& temporaries() const { return temporaries_; }

private:
    std::unique_ptr<ScriptGlobals> globals_;
    std::unique_ptr<ScriptLocales> locales_;
    std::vector<std::unique_ptr<ScriptVariable>> temporaries_;
    int tempVarsCount_ = DefaultTempVarsCount;
};

// Registers the Lua class "Variable", sets the globals "globals" and "locales" to
// the repositories' roots (nil without a root) and makes the temporary variables
// locales_temp1 ... locales_tempN (N from readTempVarsCount), each a global of
// its name. Always true.
bool registerScriptVariables(lua_State* state, VariablesCore& variables);
