#pragma once
// A display server of a test's own (Xvfb), for tests that need a real X
// display they may also take away.

#include <sys/types.h>

#include <string>

namespace testsupport {

struct OwnXServer {
    pid_t pid = 0;
    // ":N" when the server runs.
    std::string display;
    // Why no server runs; empty when one does.
    std::string failure;
};

// Starts Xvfb on the first display number from `firstNumber` on whose lock
// and socket no server holds, and waits until its socket is there.
OwnXServer startOwnXServer(int firstNumber);

} // namespace testsupport
