#pragma once
// Runs a step of a test in a forked child process: for steps that end the
// process, such as a crash.

#include <functional>
#include <string>

namespace testsupport {

// Exit code of a child whose body threw.
constexpr int ChildThrew = 3;
// Exit code of a child that could not be traced.
constexpr int ChildNotTraced = 77;

struct ChildOptions {
    // Where the child's standard error goes; empty keeps the test's.
    std::string errorPath;
    // The test process traces the child as a debugger would, passing every
    // signal on to it.
    bool traced = false;
};

// Runs `body` in a child process and returns its wait status. The child dumps
// no core; a body that returns ends it with exit code 0.
int runInChild(const std::function<void()>& body, const ChildOptions& options = {});

} // namespace testsupport
