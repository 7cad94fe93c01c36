#pragma once
// Lip-sync data: for a spoken line, a table of keys of eight face channel
// weights ("A", "Z", "U", "TH", "E", "MBP", "VF", "SH") sampled evenly over the
// line's length. Stored as ".lip" (rate, key step, key count, keys), compiled
// from a lip-sync tool's ".trk" text. The repository holds one slot per line
// name; the players of a line register with its slot while they are pushed.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/DataManager.h"
#include "core/Q7ResourceManager.h"
#include "core/TextUtils.h"
#include "script/bind/Lifetime.h"

class MorphPlayer;

// The weights of the eight channels, in channel order; 32 bytes, stored as is.
struct MorphKey {
    static constexpr int Channels = 8;
    std::array<float, Channels> weights{};
};
static_assert(sizeof(MorphKey) == 32);

// The channel names in channel order.
inline constexpr std::array<const char*, MorphKey::Channels> MorphChannelNames{"A", "Z",   "U",  "TH",
                                                                               "E", "MBP", "VF", "SH"};

class MorphAnimationData {
public:
    // The resource template's creation from a ".lip" file; a damaged file is
    // logged and gives no data.
    static std::unique_ptr<MorphAnimationData> createFromHeader(DataStream& stream, const char* name, int& status);

    // The ".lip" body. Refused whole (-1, nothing changed): a key count of 0 or
    // less or past the bytes left, a rate, length or key step not finite and
    // positive, a weight not finite.
    int read(DataStream& stream);
    int write(DataStream& stream) const;
    // Seconds the line lasts: 1 / rate.
    double length() const { return 1.0 / rate; }

    // 1 / the line's length in seconds.
    double rate = 0.0;
    // 1 / the key count.
    double keyStep = 0.0;
    std::vector<MorphKey> keys;
};

// Parses the lines of a ".trk" text into `out`: the [common] sample rate, the
// [channels] columns and the [data] rows of TAB-separated weights. False
// (logged where the text is at fault) for a line before any section, a channel
// listed twice, a weight not finite, or a text giving no keys or a rate that
// is not finite and positive.
bool parseTrkFile(MorphAnimationData& out, const LineList& lines);

using MorphSlot = ResourceSlot<MorphAnimationData, MorphPlayer>;

class MorphDataManager : public DataManager,
                         public Q7ResourceManager<MorphAnimationData, 17, 17, MorphSlot>,
                         public bind::Lifetime {
public:
    explicit MorphDataManager(const ResourceServices& services);
    ~MorphDataManager() override;
    MorphDataManager(const MorphDataManager&) = delete;
    MorphDataManager& operator=(const MorphDataManager&) = delete;

    const char* sourceExtension() const override { return ".trk"; }
    const char* compiledExtension() const override { return ".lip"; }
    int typeId() const override { return 27; }
    const char* description() const override { return "Leap synchronization DB"; }
    int option() const override { return 1; }

    // Reads one lip file under its name; 0, or -1 when it is damaged.
    int readResource(DataStream& stream, const char* name, int argument) override;
    void release() override;

    // The line's data, loaded on first use; null when it cannot be had.
    static const MorphAnimationData* data(MorphSlot& slot);
    // Parses the ".trk" at `sourcePath`; the game never writes a ".lip", so a
    // parsed source ends in the logged refusal to save. Always false.
    bool import(const char* sourcePath, const char* outputPath);
    // The names of the packaged ".lip" files, in the packages' order.
    std::vector<std::string> packagedNames() const;
    // After a load: frees the data of every allocated line no player holds, a
    // progress tick after each.
    void deallocateUnused() { releaseUnreferenced(); }

private:
    ResourceServices services_;
};

// The script class "Morph" of the global "morphs": the packaged lip files.
struct lua_State;
void registerMorphScript(lua_State* state, MorphDataManager& morphs);
