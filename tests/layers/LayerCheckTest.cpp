// The engine's includes respect its layers; the check itself catches an upward
// include and a cycle planted in a scratch tree.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/layers/Layers.h"
#include "tests/support/TempDir.h"

namespace {

// The parent folders come first because an output stream does not create them, and its failed open
// would go unnoticed here. The stream is a temporary, so it is closed by the end of its statement
// and the text is on disk before the check reads it.
void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

} // namespace

TEST(Layers, TheEngineIncludesOnlyItsOwnLayerAndTheOnesBelow)
{
    const layers::Report report = layers::check(SOURCE_ROOT);
    EXPECT_TRUE(report.upward.empty() && report.cycles.empty()) << layers::describe(report);
}

TEST(Layers, AnUpwardIncludeIsReportedWithItsFileAndLine)
{
    testsupport::TempDir root;
    writeFile(std::filesystem::path(root.path()) / "core/Clock.cpp", "#include \"core/Clock.h\"\n#include <vector>\n\n#include \"scene/Scene.h\"\n");
    writeFile(std::filesystem::path(root.path()) / "scene/Scene.h", "#include \"core/Clock.h\"\n");
    const layers::Report report = layers::check(root.path());
    ASSERT_EQ(report.upward.size(), 1u) << layers::describe(report);
    EXPECT_EQ(report.upward[0].file, "core/Clock.cpp");
    EXPECT_EQ(report.upward[0].line, 4);
    EXPECT_EQ(report.upward[0].target, "scene/Scene.h");
    EXPECT_NE(layers::describe(report).find("core/Clock.cpp:4"), std::string::npos);
}

TEST(Layers, IncludesOutsideTheEngineAreReported)
{
    testsupport::TempDir root;
    writeFile(std::filesystem::path(root.path()) / "render/Draw.cpp", "#include \"tests/support/TempDir.h\"\n");
    EXPECT_EQ(layers::check(root.path()).upward.size(), 1u);
}

TEST(Layers, ACycleBetweenSiblingsIsReported)
{
    testsupport::TempDir root;
    // Input and render share rank 3, so neither include goes up and only the cycle search can
    // report this pair.
    writeFile(std::filesystem::path(root.path()) / "input/Keys.h", "#include \"render/Draw.h\"\n");
    writeFile(std::filesystem::path(root.path()) / "render/Draw.h", "#include \"input/Keys.h\"\n");
    const layers::Report report = layers::check(root.path());
    EXPECT_TRUE(report.upward.empty());
    ASSERT_EQ(report.cycles.size(), 1u);
    EXPECT_NE(report.cycles[0].find("input -> render -> input"), std::string::npos) << report.cycles[0];
}

