// The built varpack program: a readable list of variables compiled into the
// packed tree the engine reads, tables among them.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "core/DataStream.h"
#include "script/ScriptVariable.h"
#include "tests/support/TempDir.h"

namespace {

struct Compiled {
    // Stays -1 when the command could not be started or did not exit normally, which no exit code
    // can equal.
    int status = -1;
    std::string output;  // stdout and stderr together
    std::string packed;
};

// Writes the source as globals.vars, runs the program on it through the shell and collects what it
// left behind. The output is read whatever the exit status, so callers check status before using
// packed.
Compiled varpack(const testsupport::TempDir& dir, const std::string& source)
{
    const std::string in = dir.write("globals.vars", source);
    const std::string out = dir.file("globals.ptxt4");
    const std::string log = dir.file("varpack.out");
    // Single quotes keep paths with spaces in one piece. The redirection of stderr has to follow
    // that of stdout, or its messages would miss the log.
    const std::string command =
        std::string("'") + VARPACK_PATH + "' '" + in + "' '" + out + "' >'" + log + "' 2>&1";
    Compiled result;
    const int status = std::system(command.c_str());
    // The value from system() is a wait status, not the exit code itself, so it must be decoded
    // first.
    if (status != -1 && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.output = testsupport::readFile(log);
    result.packed = testsupport::readFile(out);
    return result;
}

TEST(Varpack, ATableLineMakesTheNodeATableWhoseColumnsHoldARowPerLine)
{
    testsupport::TempDir dir;
    // The last part of a path names the cell and the part before it the column. Repeating a path
    // adds a row instead of replacing the value, and a text line without a value gives an empty
    // cell.
    const Compiled compiled = varpack(dir, "# a group of two rows\n"
                                           "npc.town.crowd.day table\n"
                                           "npc.town.crowd.day.anim.guard text walk\n"
                                           "npc.town.crowd.day.anim.guard text stand\n"
                                           "npc.town.crowd.day.face-anim.f text\n"
                                           "npc.town.crowd.day.face-anim.f text smile\n"
                                           "npc.town.crowd.day.frequency.w number 2\n"
                                           "npc.town.crowd.day.frequency.w number 0.5\n");
    ASSERT_EQ(compiled.status, 0) << compiled.output;
    MemoryStream stream;
    stream.write(compiled.packed.data(), static_cast<int>(compiled.packed.size()));
    // Reading has to begin at the first byte, not where the write ended.
    stream.setPosition(0);
    ScriptVariable root;
    ASSERT_GT(root.read(stream), 0);

    const ScriptVariable* group = root.find("npc.town.crowd");
    ASSERT_NE(group, nullptr);
    // Only day has a table line, so its parent stays a plain array.
    EXPECT_EQ(group->type(), ScriptVariable::Array);
    const ScriptVariable* table = root.find("npc.town.crowd.day");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->type(), ScriptVariable::Array2D);
    // Three columns, anim, face-anim and frequency, with two lines each.
    EXPECT_EQ(table->width(), 3);
    EXPECT_EQ(table->height(), 2);
    struct Cell {
        const char* column;
        std::size_t row;
        const char* name;
        std::string value;
    };
    const Cell cells[] = {
        {"anim", 0, "guard", "walk"}, {"anim", 1, "guard", "stand"},   {"face-anim", 0, "f", ""},
        {"face-anim", 1, "f", "smile"}, {"frequency", 0, "w", "2"}, {"frequency", 1, "w", "0.5"},
    };
    for (const Cell& cell : cells) {
        SCOPED_TRACE(std::string(cell.column) + " " + std::to_string(cell.row));
        const ScriptVariable* column = table->find(cell.column);
        ASSERT_NE(column, nullptr);
        // Both rows must exist before child() is called with a row number.
        ASSERT_EQ(column->childCount(), 2u);
        EXPECT_EQ(column->child(cell.row).name(), cell.name);
        // Numbers are compared as text made the same way on both sides, so "0.5" becomes
        // "0.500000" twice.
        if (std::string(cell.column) == "frequency")
            EXPECT_EQ(std::to_string(column->child(cell.row).asFloat()), std::to_string(std::stof(cell.value)));
        else
            EXPECT_EQ(column->child(cell.row).asString(), cell.value);
    }
}

TEST(Varpack, ATableLineWithAValueIsRefusedNamingItsLine)
{
    testsupport::TempDir dir;
    // The first line is valid, so the error must carry the number 2. The file name in it comes
    // from varpack() above.
    const Compiled compiled = varpack(dir, "a.b text one\na.t table rows\n");
    EXPECT_EQ(compiled.status, 1);
    EXPECT_NE(compiled.output.find("globals.vars:2: a table takes no value"), std::string::npos) << compiled.output;
}

} // namespace
