#pragma once
// Where the physics SDK reports: errors and warnings go to the log with the
// kind of the code; an assertion violation is logged and the SDK goes on.

#include "platform/physics/Sdk.h"

class PhysicsErrorReporter final : public platform::physics::OutputStream {
public:
    void reportError(platform::physics::ErrorCode code, const char* message, const char* file, int line) override;
    platform::physics::AssertResponse reportAssertViolation(const char* message, const char* file, int line) override;
    void print(const char* message) override;

    // The kind text of an error code.
    static const char* kindText(platform::physics::ErrorCode code);
};
