#pragma once
// The creation ladder of vertex and index buffers: a failed creation moves to
// the managed pool, then to system memory, logging each step; a buffer that
// starts in the managed pool has only the system-memory step left.

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "platform/gfx/Types.h"

// Calls create(pool) until it succeeds or the ladder ends; `pool` is left at
// the last pool tried. `kind` is "vertex" or "index" for the messages.
template <class Create>
platform::gfx::Result createOnPoolLadder(platform::gfx::Pool& pool, const char* kind, Create&& create)
{
    using platform::gfx::Pool;
    int attemptsLeft = 3;
    for (;;) {
        const platform::gfx::Result result = create(pool);
        --attemptsLeft;
        if (platform::gfx::succeeded(result) || attemptsLeft == 0)
            return result;
        if (pool == Pool::MANAGED) {
            pool = Pool::SYSTEMMEM;
            engineLog().systemError("Failed allocate %s stream. move to SYSMEM POOL", kind);
            attemptsLeft = 1;
        } else if (attemptsLeft == 2) {
            pool = Pool::MANAGED;
            engineLog().systemError("Failed allocate %s stream. move to MANAGED POOL", kind);
        } else {
            pool = Pool::SYSTEMMEM;
            engineLog().systemError("Failed allocate %s stream. move to SYSMEM POOL", kind);
        }
    }
}
