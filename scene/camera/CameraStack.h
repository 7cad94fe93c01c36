#pragma once
// Camera sequences as scripts and dialogs write them: a text of commands such as
// "2:1.5[3 gate_cam *hero:bip01 head r10,5]" parsed into CameraCommand records,
// which a camera's stack blender then plays. The record is a stored format: it
// goes verbatim into the stack's and the camera items' saved forms.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class CameraStackBlender;
class CurrentTime;
class DataStream;

// An object (any name the game's pose lookup knows, "%camera%" included), an
// optional bone of it, and a lift of the resulting point.
struct CameraLink {
    char object[128];
    char bone[128];
    float offset;
};

// One random shake about a camera axis; `second` is kept but not used.
struct CameraShake {
    float angle;  // radians
    float second;
};

struct CameraCommand {
    // Bits of flags.
    static constexpr uint32_t Anchor = 1u << 0;     // "!": the item's view becomes the sequence's base
    static constexpr uint32_t Recompute = 1u << 1;  // recomputed every update; "." clears it
    static constexpr uint32_t HasTarget = 1u << 2;
    static constexpr uint32_t HasCentre = 1u << 3;
    static constexpr uint32_t HasRotation = 1u << 4;
    static constexpr uint32_t HasTwist = 1u << 5;
    static constexpr uint32_t HasZoom = 1u << 6;
    static constexpr uint32_t HasPan = 1u << 7;
    static constexpr uint32_t HasTime = 1u << 8;
    static constexpr uint32_t HasFov = 1u << 9;
    // Bits of effectFlags.
    static constexpr uint32_t ShakeX = 1u << 0, ShakeY = 1u << 1, ShakeZ = 1u << 2;

    uint32_t flags;
    // "current", "head", "trace", "link" or a camera pose of the scene.
    char word[128];
    float hold;  // seconds at full weight
    uint32_t effectFlags;
    CameraShake effectX;
    CameraShake effectY;
    CameraShake effectZ;
    float time;         // T: blend-in seconds
    float coefficient;  // D: blend curve
    uint32_t cut;       // "b": cut and dissolve from a screenshot
    CameraLink target;
    CameraLink centre;
    float rotation[2];  // yaw, pitch in radians
    float twist;
    float zoom;  // distance moved forward
    float fov;
    float pan[2];

    // Terminates the names of a record read from outside at 127 characters.
    void terminateNames();
};

static_assert(sizeof(CameraCommand) == 724);
static_assert(offsetof(CameraCommand, hold) == 132 && offsetof(CameraCommand, effectFlags) == 136);
static_assert(offsetof(CameraCommand, time) == 164 && offsetof(CameraCommand, target) == 176);
static_assert(offsetof(CameraCommand, centre) == 436 && offsetof(CameraCommand, rotation) == 696);
static_assert(offsetof(CameraCommand, twist) == 704 && offsetof(CameraCommand, pan) == 716);

namespace cameracommand {
// Degrees of a command text to radians, by the factor the sequences were authored with.
constexpr float DegreeToRadian = 0.017452778f;
// Lengths and fields of view are written in hundredths.
constexpr float Hundredth = 0.01f;
// The bone a link names when its object is given without one.
constexpr const char* HeadBone = "bip01 head";
} // namespace cameracommand

class CameraStack {
public:
    static constexpr uint32_t Tag = 0xA07B1F07u;

    // Appends the commands of the text; on any error (logged with a caret under
    // its place) every record is freed and false returned.
    bool parse(std::string_view text);
    // Plays the records on the blender's camera (in CameraStackBlender.cpp).
    bool execute(CameraStackBlender& blender, const CurrentTime& time);
    void freeRecords() { records.clear(); }

    // Tag, count, records; bytes moved or the first negative result. A read with
    // another tag answers -1 and leaves the stack as it was.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    std::vector<CameraCommand> records;
};
