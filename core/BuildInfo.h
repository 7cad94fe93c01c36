// When this engine was built. The stamp lives in one source written when the
// build is configured, so a new stamp recompiles that file alone, never the
// whole engine.
#pragma once

#include <string>

// "YYYY-MM-DD HH:MM:SS" in the builder's local time.
extern const char* const engineBuildStamp;

// The build stamp as the C library's ctime writes it, without the line end;
// empty when the stamp cannot be read.
std::string engineBuildTimeText();
