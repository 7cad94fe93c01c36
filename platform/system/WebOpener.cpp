/*
 * Opens a web page by running the desktop's opener as a child process. openWebAddress first puts
 * the address through isWebAddress, so nothing is started for a refused one, then spawns the
 * program and blocks until it ends.
 */
#include "platform/system/WebOpener.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace platform::system {

namespace {

// Only `text` is folded to lower case, and only for ASCII letters, so `prefix` must be given in
// lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

bool isWebAddress(std::string_view address)
{
    if (!startsWithNoCase(address, "http://") && !startsWithNoCase(address, "https://"))
        return false;
    for (const char c : address) {
        // As unsigned, the bytes of UTF-8 sequences are 0x80 and above and pass; a signed char
        // would make them negative and refuse them.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

bool openWebAddress(const std::string& address)
{
    if (!isWebAddress(address))
        return false;
    std::string program = "xdg-open";
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait, so EINTR tries again and the ended child is still
    // collected.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    // 127: the child could not run the opener.
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

} // namespace platform::system
