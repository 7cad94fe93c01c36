#pragma once
// Script variable repositories loaded from fixture packages, shared by the
// variable tests.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "script/VariablesCore.h"
#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/VariableWriter.h"

namespace variablestest {

using packwriter::Bytes;
using packwriter::VariableNode;
using Lines = std::vector<std::string>;

// The four log lines of the error block that names a variable.
inline Lines errorBlock(const std::string& fullPath, const std::string& message)
{
    const std::string rule(80, '-');
    return {"\n\n\n" + rule, "Reached error at variable [" + fullPath + "]", message, rule + "\n\n\n"};
}

inline Lines joined(Lines first, const Lines& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

inline std::unique_ptr<MemoryStream> streamOf(const Bytes& bytes)
{
    auto stream = std::make_unique<MemoryStream>();
    if (!bytes.empty())
        stream->write(bytes.data(), static_cast<int>(bytes.size()));
    stream->setPosition(0);
    return stream;
}

inline Bytes bytesOf(const MemoryStream& stream)
{
    return Bytes(stream.data(), stream.data() + stream.size());
}

// root { system { SF_ui_title, speed, sound, gone }, quest { stage } }
inline VariableNode globalTree()
{
    VariableNode root("root");
    root.array("system").text("SF_ui_title", "Game").number("speed", 1.5f).flag("sound", true).text("gone", "old");
    root.array("quest").number("stage", 0.0f);
    return root;
}

inline VariableNode localeTree()
{
    VariableNode root("root");
    root.array("system").wide("mm_exit", u"\u0412\u044b\u0445\u043e\u0434");
    return root;
}

// A data root with its own path table and package system, and the variable
// repositories that read it.
class VariableData {
public:
    // Writes a package holding the given single files and builds the database.
    void writePackages(const VariableNode* globals, const VariableNode* locales)
    {
        root.writeRules("[pak/v#.pak]\r\n.ptxt4 >> text\r\n");
        packwriter::Package package;
        if (globals)
            package.add(".ptxt4", "var", "globals", packwriter::variableTree(*globals));
        if (locales)
            package.add(".ptxt4", "loc", "locale", packwriter::variableTree(*locales));
        package.add(".ptxt4", "", "unrelated", "x");
        root.writePackage("pak/v#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
    }

    void loadStandard()
    {
        const VariableNode globals = globalTree();
        const VariableNode locales = localeTree();
        writePackages(&globals, &locales);
        ASSERT_TRUE(core.initialize(packages));
    }

    // The global variable at a path; a missing one fails the test.
    ScriptVariable& global(const char* path)
    {
        ScriptVariable* node = core.globals().nodeAt(path);
        if (!node)
            throw std::runtime_error(std::string("no global variable ") + path);
        return *node;
    }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    VariablesCore core;
};

class VariablesLoad : public ::testing::Test, public VariableData {};

} // namespace variablestest
