#pragma once
// A camera's player of scripted camera sequences. Each command of a parsed
// CameraStack becomes a CameraItem with its own fade envelope: it rises over the
// command's time, holds, and falls while the next one rises. The blender mixes
// at most two items into the camera's matrix and zoom, drops finished items from
// the front and, once none is left, clears the game's camera-stack flag and
// applies the camera mode again. A command with the "b" prefix cuts to its view
// and dissolves from a screenshot of the previous one.

#include <cstdint>
#include <vector>

#include "core/Matrix43.h"
#include "core/Quaternion.h"
#include "scene/camera/CameraStack.h"
#include "script/Blender.h"

class CameraCore;
class CurrentTime;
class DataStream;

struct CameraItem {
    // Name of the still-frame item that shows the dissolve's screenshot.
    static constexpr const char* BlendItemName = "camera_blend";

    bool active = false;
    BlenderHeader effectBlender;
    char effectItemName[128] = {};
    CameraCommand command{};
    BlenderHeader blender;
    Quaternion rotation = identityQuaternion();
    Vector position{};
    float fovFactor = 0.0f;
    bool lookAt = false;
    bool hasCentre = false;
    Matrix43 targetMatrix;
    Matrix43 positionMatrix;
    Matrix43 centreMatrix;
    Matrix43 finalMatrix;

    float weight() const { return blender.value; }
    // The item's computed view as a matrix.
    Matrix43 view() const;
};

class CameraStackBlender {
public:
    static constexpr std::size_t ReservedItems = 16;

    explicit CameraStackBlender(CameraCore& owner);
    ~CameraStackBlender();
    CameraStackBlender(const CameraStackBlender&) = delete;
    CameraStackBlender& operator=(const CameraStackBlender&) = delete;

    // Appends an item for the command; `next` is the command after it, if any.
    bool push(const CameraCommand& command, const CameraCommand* next, bool replace);
    // The step of every camera update while the camera follows the blender: the
    // blended matrix and zoom; false when an item failed (the blend still happens).
    bool update(const CurrentTime& time, Matrix43& out, float& outZoom);
    // Frees every item, clears the camera-stack flag and applies the mode again.
    void clear(const CurrentTime& time);
    bool empty() const { return items.empty(); }

    // The stored form; bytes moved or the first negative result.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    CameraCore& camera;
    Matrix43 baseMatrix = Matrix43::identity();
    // The base of a restored sequence, read by the position word "head"; a
    // sequence never restored reads its own base there.
    Matrix43 restoredBase = Matrix43::identity();
    bool restored = false;
    float zoom = 0.0f;
    Matrix43 result = Matrix43::identity();
    std::vector<CameraItem> items;

private:
    friend class CameraStack;

    // The item's envelope and dissolve for this frame; false on a failure.
    bool updateItem(CameraItem& item, const CurrentTime& time);
    void stopItem(CameraItem& item);
    // Frees an item's dissolve: its still-frame item goes with it.
    void dropDissolve(CameraItem& item);
    void startDissolve(CameraItem& item, const CurrentTime& time);
    void advanceDissolve(CameraItem& item, const CurrentTime& time);
    // The item's view from its position word, target, centre and modifiers.
    bool computeItem(CameraItem& item);
    bool blendPair(const CameraItem& first, const CameraItem& second, float w, Matrix43& out, float& outZoom);
    // Frees every item with its dissolve.
    void freeItems();
    // The game's camera-stack flag off and the camera mode applied again.
    void finish();
};
