// datapack: builds a game data root (data.txt and numbered package files) from a
// folder of source files.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "tools/datapack/Build.h"

namespace {

// Calling scripts can tell these apart, and the usage text documents them: keep the two in step.
constexpr int ExitOk = 0;
constexpr int ExitBuildFailed = 1;
constexpr int ExitUsage = 2;

// Printed as it stands with fputs, so a '%' in it would need no escaping. The defaults named here
// repeat those of BuildOptions.
constexpr const char* Usage = R"(Usage: datapack [options] SOURCE OUTPUT

Builds a game data root in OUTPUT: a copy of SOURCE/data.txt and the numbered
package files that its groups name.

Source layout:
  SOURCE/data.txt        the package rules; every group line names its package
                         files with '#' (three-digit number) and may use '$'
                         (the language code), for example [data/#.pak]
  SOURCE/<package>/      one folder per package, named as the package file the
                         rules name: data/000.pak/, data/001.pak/ ...
  <package>/NAME.EXT     a file of extension .EXT with an empty mask
  <package>/MASK/NAME.EXT
                         a file of extension .EXT with mask MASK

  Files are compressed when that pays, else stored with a block header;
  ".ogg" sounds, which the game maps and reads in place, are stored bare.

  Names beginning with '.' are ignored. NAME is at most 63 characters and
  names are printable ASCII. Package numbers must run from 000 without a gap
  (the engine stops at the first number no group has), and every group with
  packages needs at least one rule line.

Options:
  --language CODE   the code that replaces '$' (default: en)
  --store           store files without compression
  --level N         zlib compression level 1-9 (default: 9)
  --time SECONDS    record this time (seconds since 1970) for every file
                    instead of each file's modification time; the
                    SOURCE_DATE_EPOCH variable sets it too
  --quiet           print nothing but errors
  -h, --help        show this text

Exit status: 0 when the data root was written, 1 when the source was refused
(nothing is written then; every error names its file), 2 for wrong usage.
)";

// Returns the exit status so that a caller can report and leave in one statement.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "datapack: %s\nTry 'datapack --help'.\n", message.c_str());
    return ExitUsage;
}

// Accepts a whole decimal number and nothing else. from_chars skips no blanks and takes no '+',
// but does take a '-'. "12x" fails because parsing stops before the end, and a number too large
// for 64 bits fails with an error code. On such failures value keeps what it held.
bool parseInteger(std::string_view text, int64_t& value)
{
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    return failure == std::errc() && stop == end && !text.empty();
}

// Reads the environment, then the arguments, and calls build only once all of them are accepted,
// so wrong usage never starts a build.
int run(int argc, char** argv)
{
    datapack::BuildOptions options;
    bool quiet = false;
    std::vector<std::string> positional;

    // Read before the arguments so that --time, handled later, replaces it. An empty variable
    // counts as unset, while a malformed one ends the run even if --time is given.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        int64_t seconds = 0;
        if (!parseInteger(epoch, seconds))
            return usageError("SOURCE_DATE_EPOCH is not a number of seconds");
        options.fixedTime = seconds;
    }

    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // see it again. Whatever follows is taken, even text beginning with '-': this is how a
        // negative --time gets through. At the end of the list it returns false and leaves i
        // alone.
        auto value = [&](std::string_view& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string_view text;
        // Help ends the run at once, so later arguments are not looked at; earlier ones have
        // already been checked.
        if (argument == "-h" || argument == "--help") {
            std::fputs(Usage, stdout);
            return ExitOk;
        } else if (argument == "--quiet") {
            quiet = true;
        } else if (argument == "--store") {
            options.store = true;
        } else if (argument == "--language") {
            if (!value(text))
                return usageError("--language needs a code");
            options.language = text;
        } else if (argument == "--level") {
            int64_t level = 0;
            // The order matters: text is set by value() before it is parsed, and level is compared
            // only after a successful parse.
            if (!value(text) || !parseInteger(text, level) || level < 1 || level > 9)
                return usageError("--level needs a number from 1 to 9");
            // The range test was made on the 64-bit number, so narrowing cannot turn something
            // like 4294967297 into a valid 1.
            options.level = static_cast<int>(level);
        } else if (argument == "--time") {
            int64_t seconds = 0;
            if (!value(text) || !parseInteger(text, seconds))
                return usageError("--time needs a number of seconds");
            options.fixedTime = seconds;
        } else if (argument.size() > 1 && argument.front() == '-') {
            // A lone "-" is not an option and counts as a folder name. "--" has no special meaning
            // and is refused here, so a folder whose name begins with '-' must be given as
            // "./-name".
            return usageError("unknown option " + std::string(argument));
        } else {
            positional.emplace_back(argument);
        }
    }
    // Counted after the loop, so options may stand before, between or after the two folders.
    if (positional.size() != 2)
        return usageError("expected a SOURCE and an OUTPUT folder");
    options.source = positional[0];
    options.output = positional[1];

    datapack::BuildReport report;
    const bool built = datapack::build(options, report);
    // The report is printed whether or not the build succeeded, because its errors are the
    // explanation of a false result.
    for (const std::string& error : report.errors)
        std::fprintf(stderr, "datapack: error: %s\n", error.c_str());
    for (const std::string& warning : report.warnings)
        std::fprintf(stderr, "datapack: warning: %s\n", warning.c_str());
    if (!quiet) {
        for (const std::string& written : report.written)
            std::printf("wrote %s\n", written.c_str());
    }
    // The status follows the result of build alone, not the number of messages in the report.
    return built ? ExitOk : ExitBuildFailed;
}

} // namespace

int main(int argc, char** argv)
{
    // Standard exceptions, such as a failed allocation, become an ordinary error message and
    // status 1 instead of ending the process abnormally.
    try {
        return run(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "datapack: error: %s\n", failure.what());
        return ExitBuildFailed;
    }
}
