#pragma once
// Shared pieces of the package tests: a data root with its own path
// table and package system.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "tests/support/DataRoot.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PackWriter.h"

namespace packagetest {

using testsupport::LogWatch;

// A data root in a temporary folder, a path table filled for it, and a package
// system reading it.
class PackageTest : public ::testing::Test {
protected:
    // Fills the path table for the root (which finds data.txt there) and builds the
    // package database.
    bool build()
    {
        root.initializePaths(*paths);
        return packages.initialize();
    }

    std::string writePackage(const std::string& pattern, int number, const packwriter::Package& package) const
    {
        return root.writePackage(pattern, number, package);
    }

    std::string load(uint32_t handle)
    {
        MemoryStream stream;
        EXPECT_TRUE(packages.loadHandle(handle, stream));
        return std::string(reinterpret_cast<const char*>(stream.data()), static_cast<std::size_t>(stream.size()));
    }

    std::string loadNamed(const char* extension, const char* name, const char* mask = "")
    {
        return load(db().find(extension, name, mask));
    }

    FilePackageDBData& db() { return packages.database(); }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
};

// A package of the given rules group and number with one file per name.
inline packwriter::Package packageOf(uint8_t rulesGroup, uint8_t number, const std::string& extension,
                                     const std::string& mask, const std::vector<std::string>& names)
{
    packwriter::Package package;
    package.rulesGroup = rulesGroup;
    package.number = number;
    for (const std::string& name : names)
        package.add(extension, mask, name, name + " data");
    return package;
}

} // namespace packagetest
