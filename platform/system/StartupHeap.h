#pragma once
// The game's start-up first touches tens of megabytes: its own tables, the GL
// driver's render targets and buffers, the audio mixer's voices. Touched one
// 4 KiB page at a time, every page costs a page fault, and the faults come to
// a large part of the start-up. While start-up runs, the C library's allocator
// keeps allocations of up to 32 MiB on its heap, grows the heap in one
// reserve, and that reserve is advised for transparent huge pages, so that one
// fault maps 2 MiB where the system allows it (elsewhere the advice changes
// nothing). After start-up the heap grows in small steps again and gives back
// a free top of more than 64 MiB.

namespace platform::system {

// Once per process, before the bulk of start-up's allocations. True when the
// reserve was made and advised; false (nothing advised) where the allocator
// does not keep its heap in the program break, as under a sanitizer.
bool beginStartupHeap();

// Back to the usual top pad, and to the trim threshold the allocator itself
// pairs with a map threshold of 32 MiB (which it reaches on its own after large
// frees): twice that, so that free memory at the heap's top beyond 64 MiB is
// returned to the system and large allocations do not shrink and regrow the
// heap. Nothing happens without a begun start-up; a second call does nothing.
void endStartupHeap();

} // namespace platform::system
