// The physics SDK's reports, written to the engine's log.

#include "physics/PhysicsErrorReporter.h"

#include "core/CoreServices.h"
#include "core/Logger.h"

using platform::physics::AssertResponse;
using platform::physics::ErrorCode;

const char* PhysicsErrorReporter::kindText(ErrorCode code)
{
    switch (code) {
    case ErrorCode::InvalidParameter: return "invalid parameter";
    case ErrorCode::InvalidOperation: return "invalid operation";
    case ErrorCode::OutOfMemory: return "out of memory";
    case ErrorCode::DebugInfo: return "info";
    case ErrorCode::DebugWarning: return "warning";
    default: return "unknown PhysX SDK error";
    }
}

void PhysicsErrorReporter::reportError(ErrorCode code, const char* message, const char*, int)
{
    char line[4096];
    formatText(line, sizeof line, "PhysX SDK: [%s]: [%s]\n", kindText(code), message ? message : "");
    if (code == ErrorCode::DebugWarning)
        engineLog().warning("%s", line);
    else
        engineLog().error("%s", line);
}

// The game runs unattended in its window: a violation is logged and the SDK
// continues, rather than stopping the game on a box.
AssertResponse PhysicsErrorReporter::reportAssertViolation(const char* message, const char* file, int line)
{
    char text[4096];
    formatText(text, sizeof text, "access violation : [%s] ([%s] line %i)", message ? message : "", file ? file : "",
               line);
    engineLog().error("%s", text);
    return AssertResponse::Continue;
}

void PhysicsErrorReporter::print(const char*) {}
