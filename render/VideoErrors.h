#pragma once
// The log texts of the graphics layer's failure codes.

#include "platform/gfx/Types.h"

// The text of a result code; "Unknown Error" for codes without one.
const char* d3dErrorText(platform::gfx::Result result);
