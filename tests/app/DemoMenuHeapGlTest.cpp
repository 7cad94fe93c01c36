// The demo game at its menu on the OpenGL backend of an offscreen window, its
// frames run back to back as fast as the test can: presenting keeps the frames
// the driver holds in flight bounded, so the heap stays where the settled menu
// left it instead of filling with queued frames.

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>

#include "app/MainLoop.h"
#include "core/GameCore.h"
#include "core/MainWindow.h"
#include "script/ScriptCore.h"
#include "script/ScriptEngine.h"
#include "tests/app/CounterClocks.h"
#include "tests/app/DemoAtMenu.h"
#include "tests/app/GameRun.h"
#include "tests/app/ReleaseGame.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HEAP_TEST_ASAN 1
#endif
#ifdef HEAP_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// Bytes the process's heap hands out now. Under AddressSanitizer its own
// allocator serves every malloc, the GL driver's too, and C library's counts stay empty.
std::size_t heapInUse()
{
#ifdef HEAP_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

struct ReleaseHeapMenuGame {
    ~ReleaseHeapMenuGame() { apptest::releaseGame(); }
};

class DemoMenuHeap : public ::testing::Test {
protected:
    void SetUp() override { apptest::startDemoAtMenu(game, clocks); }

    // Passes of the main loop without its wait: the window's messages, a frame, the queued events.
    void run(int frames)
    {
        GameCore& core = GameCore::instance();
        for (int i = 0; i < frames && core.exitCode() < 0; ++i) {
            while (core.mainWindow().pumpMessage()) {
            }
            clocks.advance(0.02);
            core.mainLoop().frame();
            core.scripts().engine().processEvents();
        }
    }

    // Declared first: the game's release may still read the clocks.
    apptest::CounterClocks clocks;
    apptest::GameRun game;
    ReleaseHeapMenuGame release;
};

TEST_F(DemoMenuHeap, ThreeThousandMenuFramesLeaveTheHeapWhereTheSettledMenuHadIt)
{
    constexpr std::size_t Limit = 32u << 20;
    run(200);
    ASSERT_LT(GameCore::instance().exitCode(), 0);
    const std::size_t settled = heapInUse();
    run(3000);
    ASSERT_LT(GameCore::instance().exitCode(), 0);
    const std::size_t after = heapInUse();
    EXPECT_LT(after, settled + Limit) << "the heap grew from " << (settled >> 20) << " MB to " << (after >> 20)
                                      << " MB over 3,000 menu frames";
}

} // namespace
