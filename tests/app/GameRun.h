#pragma once
// Runs the game executable on a fixture data root in a temporary folder, headless,
// with its own per-user and runtime folders, and reads back its log.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/VariableWriter.h"

namespace apptest {

// Scripts of a game that quits after `ticks` chained script events.
std::string quittingScript(int ticks);

class GameRun {
public:
    GameRun();
    ~GameRun();
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;

    // A packed file besides the scripts and variables.
    struct PackedFile {
        std::string extension;
        std::string name;
        packwriter::Bytes bytes;
    };

    // A data root with one package of the given scripts (name, text), the global
    // and localised variables (null trees are left out) and the other files.
    void writeGame(const std::vector<std::pair<std::string, std::string>>& scripts,
                   const packwriter::VariableNode* globals, const packwriter::VariableNode* locales,
                   const std::vector<PackedFile>& files = {});
    void writeIni(std::string_view text) const;

    // How long a wait lasts at most unless told otherwise: a ceiling only a hung
    // game reaches, however loaded the machine. A wait ends as soon as the game does.
    static constexpr int HungGameSeconds = 600;

    // Starts the executable; false when it could not be started.
    bool start();
    // Waits at most `seconds` for the game to end; the exit status, or -1 when it
    // had to be killed.
    int wait(int seconds = HungGameSeconds);
    // Sends a signal to the running game.
    void signal(int number) const;
    // Starts, waits and returns the exit status.
    int run(int seconds = HungGameSeconds);

    // The log of the per-user folder named after the game ("game" unless the
    // scripts name it).
    std::string logPath(std::string_view folder = "game") const;
    std::vector<std::string> logTexts(std::string_view folder = "game") const;
    // Waits at most `seconds` for the log to hold a line of this text.
    bool waitForLog(const std::string& text, int seconds = 30, std::string_view folder = "game") const;
    std::string errorOutput() const;

    const testsupport::TempDir& dir() const { return dir_; }
    const testsupport::DataRoot& root() const { return root_; }
    const std::string& runtimeFolder() const { return runtime_; }

private:
    testsupport::TempDir dir_;
    testsupport::DataRoot root_;
    std::string runtime_;
    std::string userData_;
    pid_t pid_ = -1;
};

// The demo's staged sources with `seconds` for its timer, packed into the
// game's data root beside the demo's settings; false when the packer failed.
// Without `menu` the game goes straight into its scene instead of its menu.
bool writeDemoGame(const GameRun& game, float seconds, bool menu = false);
// Packs the demo's staged sources (the folder "stage" beside the data root,
// as `writeDemoGame` left it or changed since) into the data root again.
bool packDemoStage(const GameRun& game);

// The texts of a log file's lines (the part after the level marker).
std::vector<std::string> logLineTexts(const std::string& contents);
// Positions of `expected` in `lines`, in order; fails the test when one is missing.
void expectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected);

} // namespace apptest
