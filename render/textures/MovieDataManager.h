#pragma once
// Movie resources (".bik" files of the packages) and the movie instances that
// texture handlers hold. The movie player decodes an instance's frames on the
// real clock and writes them into its handler's texture until the movie ends;
// a movie with an audio track plays it as a sound of the sound core, which the
// picture keeps in step with. The release fades the sound out, pops the
// instance from its resource and frees it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Q7ResourceManager.h"

class DXTextureHandler;
class IniFile;
class MoviePlayer;
class Sound;
class SoundCore;

// Settings of section "movie".
struct MovieConfig {
    float soundFadeInTime = 1.0f;
    float soundSyncTimeEpsilon = 5.0f;
};
void readMovieConfig(IniFile& config, MovieConfig& out);

// A ".bik" resource: the file's bytes, which the players decode from.
class MovieBinkData {
public:
    static std::unique_ptr<MovieBinkData> createFromHeader(DataStream& stream, const char* name, int& status);
    virtual ~MovieBinkData() = default;

    std::span<const uint8_t> bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

struct MovieInstance;
using MovieSlot = ResourceSlot<MovieBinkData, MovieInstance>;

struct MovieInstance {
    static constexpr uint32_t Pushed = 0x1;
    static constexpr uint32_t KeepTexture = 0x4;
    static constexpr uint32_t Playing = 0x8;
    static constexpr uint32_t Alpha = 0x400;

    MovieInstance();
    ~MovieInstance();
    MovieInstance(const MovieInstance&) = delete;
    MovieInstance& operator=(const MovieInstance&) = delete;

    const char* name() const { return text.c_str(); }

    std::string text;
    uint32_t flags = 0;
    MovieSlot* entry = nullptr;
    std::unique_ptr<MoviePlayer> player;
    // The sound playing the movie's audio, or none; the serial tells it from
    // another sound at the same address once the sound core has deleted it.
    Sound* sound = nullptr;
    uint64_t soundSerial = 0;
    // The handler whose texture shows the frames.
    DXTextureHandler* target = nullptr;
};

inline constexpr ResourceDescriptor MovieDescriptor{"movie", "movie source", ".bik", "", "", "", ""};

class MovieDataManager : public Q7ResourceManager<MovieBinkData, 17, 17, MovieSlot> {
public:
    static constexpr const char* DatabaseName = "Movies Database";

    explicit MovieDataManager(const ResourceServices& services);
    ~MovieDataManager() override;

    // A new instance of the named movie for a handler, pushed into its
    // resource; its player is ready when the movie can be decoded (else the
    // reason is in `why` and the instance has no player).
    MovieInstance* createInstance(std::string_view name, DXTextureHandler& target, std::string& why);
    // Takes the instance out of the live list and its resource, and frees it; true.
    bool releaseInstance(MovieInstance* instance);
    // Advances every playing instance to `now` (real-clock seconds).
    void update(double now);

    MovieConfig& config() { return config_; }
    // The sound core that plays the movies' audio; without one movies are silent.
    void setSoundCore(SoundCore* sound) { sound_ = sound; }
    std::span<MovieInstance* const> live() const { return live_; }

private:
    bool pop(MovieInstance& instance);

    // The instance's sound while the sound core still lists it, else none.
    Sound* heldSound(MovieInstance& instance);

    MovieConfig config_;
    SoundCore* sound_ = nullptr;
    std::vector<MovieInstance*> live_;
};
