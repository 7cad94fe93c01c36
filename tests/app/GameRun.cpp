/*
 * Lays out a game in a temporary folder, runs the real executable on it as a child process and
 * turns the log it writes into lines a test can compare. The constructor links the executable into
 * the data root, a writer fills that root, start() spawns the child and wait() reaps it. They
 * share pid_, which is positive while a child is still to be reaped and -1 otherwise; signal(),
 * wait() and the destructor go by it. The log is read from disk at each call, so it can be
 * followed while the game runs.
 */
#include "tests/app/GameRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace apptest {

namespace fs = std::filesystem;

bool packDemoStage(const GameRun& game)
{
    const std::string command = std::string(DATAPACK_PATH) + " --quiet --time 0 '" + game.dir().file("stage") +
                                "' '" + game.root().path() + "'";
    // Zero means the command ran and exited with status 0.
    return std::system(command.c_str()) == 0;
}

bool writeDemoGame(const GameRun& game, float seconds, bool menu)
{
    const std::string stage = game.dir().file("stage");
    // The stage copy comes first, because varpack writes its result into a folder of that copy,
    // and the packing comes after both.
    fs::copy(DEMO_STAGE, stage, fs::copy_options::recursive);
    // The demo's own variables, the lines of its timer and its start at the
    // menu replaced, compiled by varpack.
    std::ifstream source(DEMO_VARIABLES, std::ios::binary);
    std::string variables;
    for (std::string line; std::getline(source, line);) {
        // The search at position 0 is a test for a prefix, whose closing blank keeps longer
        // variable names from matching. A time of 0.2 gives "demo.seconds number 0.200000".
        if (line.rfind("demo.seconds ", 0) == 0)
            line = "demo.seconds number " + std::to_string(seconds);
        else if (line.rfind("demo.start_menu ", 0) == 0)
            line = std::string("demo.start_menu number ") + (menu ? "1" : "0");
        variables += line + "\n";
    }
    game.dir().write("globals.vars", variables);
    const std::string compile = std::string(VARPACK_PATH) + " '" + game.dir().file("globals.vars") + "' '" + stage +
                                "/data/000.pak/var/globals.ptxt4'";
    if (std::system(compile.c_str()) != 0 || !packDemoStage(game))
        return false;
    fs::copy_file(std::string(DEMO_ROOT) + "/game.ini", game.root().file("game.ini"),
                  fs::copy_options::overwrite_existing);
    return true;
}

// game_start sends the first tick and each tick sends the next, until the count is reached. With
// 3, two ticks send another and the third quits; with 1 the first tick quits. The return keeps a
// quitting tick from sending one more.
std::string quittingScript(int ticks)
{
    return "local ticks = 0\n"
           "function system_reset() log('reset') end\n"
           "function tick()\n"
           "  ticks = ticks + 1\n"
           "  if ticks >= " + std::to_string(ticks) + " then world:quitGame() return end\n"
           "  sendEvent('tick')\n"
           "end\n"
           "function game_start() log('started') sendEvent('tick') end\n";
}

// root_ and both folders are made from dir_, so dir_ has to stay the first member declared in the
// class.
GameRun::GameRun()
    : root_(dir_, "game"), runtime_(dir_.makeDir("runtime")), userData_(dir_.makeDir("userdata"))
{
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    // The executable finds its data root by walking up from its own folder.
    std::error_code error;
    // A hard link is a real path inside the data root, which the walk upwards needs, and costs no
    // copy. It can't cross file systems, so a failure falls back to copying.
    fs::create_hard_link(GAME_PATH, root_.executablePath(), error);
    if (error)
        fs::copy_file(GAME_PATH, root_.executablePath(), fs::copy_options::overwrite_existing);
}

GameRun::~GameRun()
{
    // A game a failed check left running is not left behind.
    if (pid_ > 0) {
        // SIGKILL can't be caught, so the blocking wait after it ends and leaves no zombie.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void GameRun::writeGame(const std::vector<std::pair<std::string, std::string>>& scripts,
                        const packwriter::VariableNode* globals, const packwriter::VariableNode* locales,
                        const std::vector<PackedFile>& files)
{
    root_.writeRules("[data/#.pak]\r\n.lua >> scripts\r\n.ptxt4 >> text\r\n.quest >> quests\r\n");
    packwriter::Package package;
    for (const auto& [name, text] : scripts)
        package.add(".lua", "", name, text);
    if (globals)
        package.add(".ptxt4", "var", "globals", packwriter::variableTree(*globals));
    if (locales)
        package.add(".ptxt4", "loc", "locale", packwriter::variableTree(*locales));
    for (const PackedFile& file : files)
        package.add(file.extension, "", file.name, file.bytes);
    // Number 0 takes the place of # and makes the file data/000.pak.
    root_.writePackage("data/#.pak", 0, package);
}

void GameRun::writeIni(std::string_view text) const
{
    dir_.write("game/game.ini", text);
}

bool GameRun::start()
{
    std::vector<std::string> variables;
    // The child inherits the environment except for the names set again below, which would
    // otherwise stand there twice, and the two display names, which could lead it to a desktop
    // session.
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        if (name != "SDL_VIDEODRIVER" && name != "XDG_RUNTIME_DIR" && name != "XDG_DATA_HOME" &&
            name != "LSAN_OPTIONS" && name != "DISPLAY" && name != "WAYLAND_DISPLAY")
            variables.emplace_back(text);
    }
    variables.push_back("SDL_VIDEODRIVER=offscreen");
    variables.push_back("XDG_RUNTIME_DIR=" + runtime_);
    variables.push_back("XDG_DATA_HOME=" + userData_);
    variables.push_back(std::string("LSAN_OPTIONS=suppressions=") + LSAN_SUPPRESSIONS + ":print_suppressions=0");
    std::vector<char*> envp;
    // The pointers lead into the strings of `variables`, so they are taken after its last
    // push_back: growth could move the strings and leave them dangling.
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    std::string executable = root_.executablePath();
    const std::string errors = dir_.file("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file is emptied at each start, so errorOutput() shows the latest run only.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The game starts with the quit signals at their defaults and none
    // blocked, however the test program was started: a shell's background job
    // ignores SIGINT and SIGQUIT, which the game would inherit and the window
    // system then leaves ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
        sigaddset(&defaults, number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags the two signal sets above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    char* argv[] = {executable.data(), nullptr};
    const int result = posix_spawn(&pid_, executable.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // After a failed spawn the content of pid_ is unspecified, so it is put back to "no child".
    if (result != 0)
        pid_ = -1;
    return result == 0;
}

// Asks every 20 ms whether the child has ended. The result is -1 when there is no child, when the
// time ran out and when a signal ended the game, so an expected status of 0 or more excludes all
// three.
int GameRun::wait(int seconds)
{
    if (pid_ < 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A reaped process number may be given to another process, so it is forgotten at once.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void GameRun::signal(int number) const
{
    // The check matters: kill with -1 would signal every process the user may signal.
    if (pid_ > 0)
        kill(pid_, number);
}

int GameRun::run(int seconds)
{
    return start() ? wait(seconds) : -1;
}

std::string GameRun::logPath(std::string_view folder) const
{
    return userData_ + "/Games/" + std::string(folder) + "/log/game.log";
}

std::vector<std::string> GameRun::logTexts(std::string_view folder) const
{
    return logLineTexts(testsupport::readFile(logPath(folder)));
}

// Compares whole lines without their level marker, so `text` is the full message, as in
// "log():waiting".
bool GameRun::waitForLog(const std::string& text, int seconds, std::string_view folder) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto lines = logTexts(folder);
        if (std::find(lines.begin(), lines.end(), text) != lines.end())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string GameRun::errorOutput() const
{
    return testsupport::readFile(dir_.file("stderr.txt"));
}

std::vector<std::string> logLineTexts(const std::string& contents)
{
    std::vector<std::string> texts;
    std::size_t start = 0;
    while (start < contents.size()) {
        std::size_t end = contents.find("\r\n", start);
        if (end == std::string::npos)
            end = contents.size();
        const std::string line = contents.substr(start, end - start);
        const std::size_t marker = line.find(" | ");
        const std::size_t bar = line.find('|');
        // The text begins after the first " | ", three characters on, so "A | B | C" gives "B |
        // C". Failing that, it begins after a bare bar, and a line without a bar is dropped.
        if (bar != std::string::npos && marker != std::string::npos)
            texts.push_back(line.substr(marker + 3));
        else if (bar != std::string::npos)
            texts.push_back(line.substr(bar + 1));
        start = end + 2;
    }
    return texts;
}

// Other lines may lie between the expected ones. The search goes on behind each match, so a text
// expected twice needs two lines.
void expectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected)
{
    auto from = lines.begin();
    for (const std::string& text : expected) {
        const auto found = std::find(from, lines.end(), text);
        if (found == lines.end()) {
            ADD_FAILURE() << "missing in order: [" << text << "]";
            return;
        }
        from = found + 1;
    }
}

} // namespace apptest
