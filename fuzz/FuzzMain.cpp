// libFuzzer's entry points for the one fuzz program: it runs the target named by
// the program's own name, fuzz_<target> (the build links each target's name to
// the program), so every target keeps its own command line, seeds and campaign.
// Started as fuzz_all, it replays stored inputs instead: every target once over
// each file of <folder>/<target>/ for every folder given (the seeds, the saved
// regressions), paying the program's start-up once, and exits without fuzzing.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/FuzzTargetTable.h"

namespace {

const FuzzTarget* selected = nullptr;

std::string_view targetNameOf(const char* program)
{
    std::string_view name(program);
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    constexpr std::string_view Prefix = "fuzz_";
    if (name.starts_with(Prefix))
        name.remove_prefix(Prefix.size());
    return name;
}

// Runs `target` on an input held in a buffer of its exact size, as libFuzzer
// does, so a read past its end is a sanitizer report.
void runOn(const FuzzTarget& target, const std::vector<char>& input)
{
    auto buffer = std::make_unique<uint8_t[]>(input.size());
    std::copy(input.begin(), input.end(), buffer.get());
    target.run(buffer.get(), input.size());
}

// The inputs of `target` from each folder's <target>/ subfolder, in name order.
std::vector<std::filesystem::path> inputsOf(const FuzzTarget& target, int argc, char** argv)
{
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path folder = std::filesystem::path(argv[i]) / target.name;
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error))
            continue;
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.is_regular_file())
                found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

// Runs `target` over the empty input and its files; the name of each input goes
// to the error stream before it runs, so a failing run ends with the file.
[[noreturn]] void replayTarget(const FuzzTarget& target, const std::vector<std::filesystem::path>& files)
{
    std::fprintf(stderr, "%s: the empty input\n", target.name);
    runOn(target, {});
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) {
            std::fprintf(stderr, "%s: cannot read %s\n", target.name, file.c_str());
            std::exit(1);
        }
        std::fprintf(stderr, "%s: %s\n", target.name, file.c_str());
        runOn(target, input);
    }
    std::exit(0);
}

// fuzz_all <folder>...: each target replays in a child process of its own, forked
// from this one after start-up, so targets keep apart what they hold for the
// process (one physics SDK, resource slots) as they do when started alone, and
// the leak check runs at the end of each. Exits with 1 when any target failed.
[[noreturn]] void replayAll(int argc, char** argv)
{
    std::size_t inputs = 0;
    std::vector<const char*> failed;
    for (const FuzzTarget& target : fuzzTargets()) {
        const std::vector<std::filesystem::path> files = inputsOf(target, argc, argv);
        inputs += files.size() + 1;
        std::fflush(stderr);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fuzz_all: fork");
            std::exit(1);
        }
        if (child == 0)
            replayTarget(target, files);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "%s: FAILED\n", target.name);
            failed.push_back(target.name);
        }
    }
    std::fprintf(stderr, "fuzz_all: %zu inputs of %zu targets ran, %zu targets failed\n", inputs,
                 fuzzTargets().size(), failed.size());
    for (const char* name : failed)
        std::fprintf(stderr, "  fuzz_%s\n", name);
    std::exit(failed.empty() ? 0 : 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const std::string_view name = *argc > 0 ? targetNameOf((*argv)[0]) : std::string_view();
    if (name == "all")
        replayAll(*argc, *argv);
    for (const FuzzTarget& target : fuzzTargets()) {
        if (name == target.name) {
            selected = &target;
            return 0;
        }
    }
    std::fprintf(stderr, "No fuzz target named \"%.*s\"; start the program as fuzz_all or fuzz_<target>, one of:\n",
                 static_cast<int>(name.size()), name.data());
    for (const FuzzTarget& target : fuzzTargets())
        std::fprintf(stderr, "  fuzz_%s\n", target.name);
    std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return selected->run(data, size);
}
