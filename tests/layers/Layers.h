#pragma once
// The engine's layers, lowest first, and the check that every quoted include of
// the engine's folders goes to its own layer or one below, with no include cycle
// between folders. This table is the one place the layers are written down.

#include <filesystem>
#include <string>
#include <vector>

namespace layers {

struct Layer {
    const char* folder;
    int rank;
};

// platform, core, script, then input, render, sound, physics, then model, scene,
// character, story, stillframe, and app at the top.
inline constexpr Layer Layers[] = {
    {"platform", 0}, {"core", 1},  {"script", 2},    {"input", 3}, {"render", 3},
    {"sound", 3},    {"physics", 3}, {"model", 4},   {"scene", 4}, {"character", 4},
    {"story", 4},    {"stillframe", 4}, {"app", 5},
};

struct Include {
    std::string file;   // relative to the root
    int line;
    std::string target; // as written between the quotes
};

struct Report {
    // Includes that go up a layer (or out of the engine) without an exception.
    std::vector<Include> upward;
    // Folder cycles, each as the folders in order ("input -> script -> input").
    std::vector<std::string> cycles;
};

// Reads every .h and .cpp below the layer folders of `root`.
Report check(const std::filesystem::path& root);

std::string describe(const Report& report);

} // namespace layers
