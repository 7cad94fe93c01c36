#pragma once
// Opening a web page in the user's browser: only http and https addresses, passed
// to the desktop's opener as one argument, with no shell in between.

#include <string>
#include <string_view>

namespace platform::system {

// True when the address starts with "http://" or "https://" (any case) and holds
// no control character.
bool isWebAddress(std::string_view address);

// Starts "xdg-open" (searched on PATH) with the address as its only argument and
// waits for it to end; false when the address is refused or the opener could not
// be started.
bool openWebAddress(const std::string& address);

} // namespace platform::system
