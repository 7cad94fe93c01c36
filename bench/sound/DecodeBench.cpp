// Filling a streaming voice's whole ring (1.5 s of effect sound) through the
// sound core against vorbisfile decoding the same bytes from memory: decoding
// is the floor the refill path builds on.

#include <benchmark/benchmark.h>

#include <vorbis/vorbisfile.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "tests/sound/SoundFixture.h"

namespace {

// Both benchmarks draw on one generated Ogg tone, so their byte rates can be compared. World packs
// the tone into a package and starts a sound core over it; Engine_RingFill then acquires one
// thread for that sound and times play and stop on its voice. Baseline_RingFill needs neither
// package nor core: it opens the bytes through the MemoryFile callbacks, then rewinds and decodes
// one ring per iteration.
const std::vector<uint8_t>& tone()
{
    static const std::vector<uint8_t> bytes = testsupport::writeOgg({1, 44100, 4.0});
    return bytes;
}

// A sound core on the null device over a package holding the tone.
struct World {
    World()
    {
        root.writeRules("[pak/s#.pak]\r\n.ogg >> sounds\r\n");
        packwriter::Package package;
        package.add(".ogg", "effect", "tone", tone(), packwriter::BlockMode::Raw);
        root.writePackage("pak/s#.pak", 0, package);
        root.initializePaths(*paths);
        packages.initialize();
        services.packageSystem = &packages;
        core->Initialize(platform::audio::level::Exclusive);
        core->SetPrimaryBufferFormat(2, 44100, 16);
    }
    ~World() { core->release(); }

    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    // Declared before packages, which is built on *paths, and so destroyed after it.
    std::unique_ptr<PathTable> paths = std::make_unique<PathTable>();
    FilePackageSystem packages{*paths};
    soundtest::TestSoundServices services;
    std::unique_ptr<SoundCore> core = std::make_unique<SoundCore>(services);
};

void Engine_RingFill(benchmark::State& state)
{
    World world;
    SoundBuffer* record = world.core->getBuffer(0, "tone");
    SoundThread* thread = record->acquireThread(false, true, 0.0);
    for (auto _ : state) {
        thread->voice().play(false);
        thread->voice().stop();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * thread->voice().decoded.length);
    record->releaseThread(*thread);
}

struct MemoryFile {
    const std::vector<uint8_t>* bytes;
    size_t position = 0;
};

// Follows fread: a request past the end is cut to what is left, and at the end it returns 0, which
// vorbisfile takes as end of file.
size_t readMemory(void* out, size_t size, size_t count, void* source)
{
    auto& file = *static_cast<MemoryFile*>(source);
    const size_t bytes = std::min(size * count, file.bytes->size() - file.position);
    std::memcpy(out, file.bytes->data() + file.position, bytes);
    file.position += bytes;
    return bytes / size;
}

// The base is signed, so a negative offset works: -100 from the end of 5000 bytes gives 4900.
int seekMemory(void* source, ogg_int64_t offset, int whence)
{
    auto& file = *static_cast<MemoryFile*>(source);
    const auto base = whence == SEEK_CUR ? static_cast<ogg_int64_t>(file.position)
                      : whence == SEEK_END ? static_cast<ogg_int64_t>(file.bytes->size())
                                           : 0;
    file.position = static_cast<size_t>(base + offset);
    return 0;
}

long tellMemory(void* source)
{
    return static_cast<long>(static_cast<MemoryFile*>(source)->position);
}

void Baseline_RingFill(benchmark::State& state)
{
    MemoryFile file{&tone()};
    OggVorbis_File decoder;
    // No close callback, since the bytes belong to tone() and outlive the decoder.
    ov_open_callbacks(&file, &decoder, nullptr, 0, {readMemory, seekMemory, nullptr, tellMemory});
    // 1.5 s x 44100 samples x 2 bytes, one channel.
    constexpr int Ring = 132300;
    std::vector<char> out(Ring);
    for (auto _ : state) {
        // Without the rewind the 4 s tone (352800 bytes) would run out during the third ring.
        ov_time_seek(&decoder, 0.0);
        int done = 0;
        // One ov_read may return far less than asked, so it repeats until the ring is full.
        while (done < Ring) {
            const long got = ov_read(&decoder, out.data() + done, Ring - done, 0, 2, 1, nullptr);
            if (got <= 0)
                break;
            done += static_cast<int>(got);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Ring);
    ov_clear(&decoder);
}

BENCHMARK(Engine_RingFill);
BENCHMARK(Baseline_RingFill);

} // namespace
