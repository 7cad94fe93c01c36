#pragma once
// Scripts packed into a fixture data root and a script core that loads them,
// shared by the script engine and script event tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/PathTable.h"
#include "script/ScriptCore.h"
#include "script/VariablesCore.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LuaChunks.h"
#include "tests/support/TempDir.h"

namespace scripttest {

// One packaged script: its name (without ".lua"), the mask of its group and its text.
struct ScriptSource {
    std::string name;
    std::string text;
    std::string mask;
};

// The entry functions every fixture set of scripts needs to start.
inline const char* const EntryFunctions = "function system_script_precompilation() end\nfunction system_reset() end\n";

// Sets GameCore's debug switches for one test and puts them back afterwards.
class LogFlagsScope {
public:
    explicit LogFlagsScope(uint32_t flags) : saved_(GameCore::instance().logFlags())
    {
        GameCore::instance().logFlags() = flags;
    }
    ~LogFlagsScope() { GameCore::instance().logFlags() = saved_; }
    LogFlagsScope(const LogFlagsScope&) = delete;
    LogFlagsScope& operator=(const LogFlagsScope&) = delete;

private:
    uint32_t saved_;
};

class ScriptData {
public:
    // Packs the scripts (groups in order of first use of their masks) and builds
    // the package database.
    void writeScripts(const std::vector<ScriptSource>& scripts)
    {
        root.writeRules("[pak/s#.pak]\r\n.lua >> scripts\r\n");
        packwriter::Package package;
        for (const ScriptSource& script : scripts)
            package.add(".lua", script.mask, script.name, script.text);
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
    }

    bool initialize() { return engine().initialize(packages, variables); }

    // Packs the scripts, with the entry functions in a file of their own, and initializes.
    void start(std::vector<ScriptSource> scripts)
    {
        scripts.push_back({"entry", EntryFunctions, ""});
        writeScripts(scripts);
        ASSERT_TRUE(initialize());
    }

    ScriptEngine& engine() { return core.engine(); }
    lua_State* state() { return engine().state(); }

    // Runs a chunk; the error text, empty when it ran.
    std::string run(std::string_view code) { return testsupport::runLua(state(), code); }

    // tostring() of a Lua expression; an error gives "error: " and its text.
    std::string eval(std::string_view expression) { return testsupport::evalLua(state(), expression); }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    VariablesCore variables;
    // Last, so that its Lua state closes before the objects scripts refer to.
    ScriptCore core;
};

class ScriptTest : public ::testing::Test, public ScriptData {};

} // namespace scripttest
