#pragma once
// A fake "xdg-open" alone on PATH, in a temporary folder that is also the
// working folder: it records each call as "<argument count>|<first argument>".
// A shell that evaluated the address would leave its files in that folder.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/TempDir.h"

namespace platformtest {

class FakeOpener {
public:
    FakeOpener()
    {
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        savedDir_ = std::filesystem::current_path();
        const std::string bin = dir.makeDir("bin");
        script_ = dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"" + dir.file("calls") + "\"\n");
        ::chmod(script_.c_str(), 0755);
        ::setenv("PATH", bin.c_str(), 1);
        std::filesystem::current_path(dir.path());
    }
    ~FakeOpener()
    {
        std::filesystem::current_path(savedDir_);
        ::setenv("PATH", savedPath_.c_str(), 1);
    }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // The calls recorded so far, one line each.
    std::string calls() const
    {
        std::ifstream in(dir.file("calls"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool leftFile(const char* name) const { return std::filesystem::exists(dir.file(name)); }
    // Takes the opener away: nothing on PATH can be started.
    void remove() const { std::filesystem::remove(script_); }

    testsupport::TempDir dir;

private:
    std::string savedPath_;
    std::filesystem::path savedDir_;
    std::string script_;
};

} // namespace platformtest
