#pragma once
// One camera of a scene. At every fixed sub-step it takes its matrix from the
// source the camera mode selects (the input views, the 2D screen sprite, the
// camera stack blender, the automatic camera or its own matrix), rebuilds its
// view, projection and view shapes, raises the World's hover handlers of screen
// actions and model action items, measures the depth-of-field focus and walks the
// scene's portals. It projects points to the virtual 1024 x 768 screen, casts
// rays from it, renders the mirror reflection through a user clip plane, and
// saves and restores all of it. The scene owns its cameras.

#include <array>
#include <cstdint>
#include <memory>

#include "core/Matrix43.h"
#include "core/Smoother.h"
#include "model/ModelScene.h"
#include "platform/gfx/Types.h"
#include "render/RenderFrameServices.h"
#include "scene/camera/PVSData.h"
#include "script/Intersection.h"

class CameraAuto;
class CameraStackBlender;
class CurrentTime;
class DataStream;
class GameObject;
class Scene;

// Where a camera takes its matrix at each update.
namespace camerasource {
constexpr uint32_t Own = 0;
constexpr uint32_t OwnStill = 1;
constexpr uint32_t Observer = 2;
constexpr uint32_t None = 3;
constexpr uint32_t FirstPerson = 4;
constexpr uint32_t StackBlender = 5;
constexpr uint32_t Fixed = 6;
constexpr uint32_t Sprite2d = 7;
constexpr uint32_t Auto = 8;
constexpr uint32_t FollowMode = 10;
} // namespace camerasource

// The view effects a script can give a camera.
enum class CameraEffect : uint32_t { None = 0, Crazy = 1 };

class CameraCore : public RenderCamera, public ActionCamera {
public:
    static constexpr int NameSize = 128;
    // The aspect of a fixed aspect ratio.
    static constexpr float FixedAspect = 1.25f;
    // A camera that moves further than this in one update restarts its focus smoothing.
    static constexpr float FocusJump = 0.25f;
    // Behind the camera, projected points are moved this far off the screen.
    static constexpr float BehindOffset = 20000.0f;
    // The ray query's collision groups that hide an action item.
    static constexpr uint32_t ActionOcclusionMask = 153;

    // Keeps at most 127 characters of the name; placed at (-20, 0, 0) looking along +x.
    CameraCore(Scene* scene, const char* name);
    ~CameraCore() override;
    CameraCore(const CameraCore&) = delete;
    CameraCore& operator=(const CameraCore&) = delete;

    const char* name() const { return name_; }
    Scene* scene() const { return scene_; }
    // The camera's view volume: a shape it intersects is in view.
    const Intersection& viewVolume() const { return frustum; }

    // RenderCamera: what the render frame calls, each with a fresh time snapshot.
    const Matrix43& worldMatrix() const override { return matrix; }
    int32_t viewKind() const override { return static_cast<int32_t>(source); }
    void updateMirror() override;
    void setupReflection(const Vector& point, const Vector& normal) override;
    void updateMatrices() override;
    void copyViewMatrices(ShaderTransforms& out) const override;
    void render(int32_t viewSource) override;
    void setFov(float newFov) override;
    void update() override;
    // The game core's depth-of-field block: the sky's values, the first three
    // measured by the camera's update while the effect is in use.
    std::array<float, 4> depthOfField() const override;

    // Back to the defaults of a new camera (the matrix stays); true.
    bool reset(const CurrentTime& time);
    // [camera] "fov" (or "camera_fov" while the stack blender leads).
    float defaultFov() const;
    // The narrowest field of view, in degrees: a hundredth of a degree scales
    // the view by about 11,500, which keeps a world's coordinates finite.
    static constexpr float MinFov = 0.01f;
    // A negative fov means the default one; one below MinFov (or not a number)
    // is held at MinFov, logged once; nothing happens when it is the current one.
    bool setFov(const CurrentTime& time, float newFov);
    void buildProjection(const CurrentTime& time);
    void setMatrix(const Matrix43& newMatrix, const CurrentTime& time);
    // The near box from the current matrix with these parameters (kept ones stay),
    // and back from the kept ones.
    void setViewVolume(float depth, float width);
    void updateViewVolume() override;
    // ActionCamera: the matrix, the near box's depth as the range of an item
    // without its own, and the near box of another depth.
    const Matrix43& cameraMatrix() const override { return matrix; }
    float actionRange() const override { return boxDepth; }
    void setActionRange(float depth) override { setViewVolume(depth, boxWidth); }

    void update(const CurrentTime& time);
    void updatePvs();
    // The mode's model scales again, the automatic camera's choice forgotten; with
    // `reposition` the first-person view turns to the main character's facing.
    void restartAuto(const CurrentTime& time, bool reposition);
    void reseedFirstPerson(const CurrentTime& time);
    // Empties the stack blender and the PVS area lists; true.
    bool clearStack();

    // The point on the virtual 1024 x 768 screen, y down; behind the camera
    // (and exactly beside it) both coordinates are past 20000.
    void projectToScreen(const Vector& point, float& x, float& y) const override;
    // The unit world ray through the screen point, from the camera position.
    void screenRay(float sx, float sy, Vector& origin, Vector& direction) const;
    // Offers an action item of a drawn model (the item's world point) as the one to hover.
    void testActionItem(const GameObject& model, uint32_t item, const Vector& point) override;
    // A box or sphere whose nearest side is within the fog end; other shapes: true.
    bool isNearShape(const Intersection& shape) const;

    // By name, any case: "none" or "crazy"; false (logged) for another.
    bool setEffect(const char* effectName);
    // Step 8 of the update: the focus distance into the game's depth-of-field block.
    void updateFocus(const CurrentTime& time);

    // The reflected camera about a horizontal plane with its user clip plane, and back.
    void setupReflection(const Vector& point, const Vector& normal, const CurrentTime& time);
    void endReflection(const CurrentTime& time);
    void prepareSceneRender();
    void render(const CurrentTime& time, uint32_t viewSource, bool screenshot);

    // The viewport of a width x height display: with a fixed aspect ratio a
    // display of another aspect gets the centred 1.25 part (cut towards zero).
    static gfx::Rect fitAspectRatio(const gfx::Rect& rect, int32_t width, int32_t height, bool fixedAspect);

    // The stored form; bytes moved or the first negative result.
    int write(DataStream& stream) const;
    int read(DataStream& stream);

    // The source in force: `source`, or the camera mode's when it follows the mode.
    uint32_t effectiveSource() const;
    // The matrix a source gives now (the stack blender also gives its zoom); a
    // source without a matrix leaves `out` as it was.
    void viewFromSource(uint32_t from, const CurrentTime& time, Matrix43& out, float& outZoom);

    CameraStackBlender& stackBlender() { return *stackBlender_; }
    CameraAuto& autoCamera() { return *autoCamera_; }

    float scaleX = 0.0f;
    float scaleY = 0.0f;
    Matrix43 savedMatrix;
    Matrix43 viewMatrix;
    Matrix43 matrix;
    std::array<float, 16> view4{};
    std::array<float, 16> world4{};
    std::array<float, 16> projection{};
    std::array<float, 16> viewProjection{};
    CameraEffect effect = CameraEffect::None;
    float fov = -1.0f;
    float zoom = 0.0f;
    IntersectionOBBox nearBox;
    IntersectionSphere nearSphere;
    uint32_t pendingActionItem = 0;
    uint32_t currentActionItem = 0;
    int32_t screenAction = -1;
    SmoothScalar focusSmoother;
    float sphereRadius = 0.2f;
    float boxDepth = 1.8f;
    float boxWidth = 0.6f;
    uint32_t source = camerasource::FollowMode;
    uint32_t lastModeSource = camerasource::FollowMode;
    IntersectionFrustum frustum;
    // What the camera's last walk through the visibility areas reached.
    PVSData pvs;

private:
    // Fills view4, world4 and viewProjection and places the frustum.
    void commitMatrices();
    void trackModeSource();
    void updateScreenActionHover();
    void updateActionItemHover();
    // The crazy effect's animated projection.
    void buildAnimatedProjection(const CurrentTime& time);

    Scene* scene_;
    char name_[NameSize] = {};
    // Screen scores (squared distance to the aim) of the pending and current items.
    float pendingScore_ = 0.0f;
    float currentScore_ = 0.0f;
    std::unique_ptr<CameraAuto> autoCamera_;
    std::unique_ptr<CameraStackBlender> stackBlender_;
};

// The camera mode's source, and whether the mode moves a free cursor.
uint32_t modeSource(int32_t cameraMode);
bool isCursorMode(int32_t cameraMode);

// What the camera asks of a character through its object's slots: the world
// matrix of its bone "bip01 head" (else its own frame), and its facing frame (X
// row from its Z row, Z row minus its X row).
bool headMatrix(GameObject& object, Matrix43& out);
bool facingMatrix(GameObject& object, Matrix43& out);

// Asks the active mirror target for a reflection about this plane.
void setMirrorPlane(const Vector& point, const Vector& normal);

// Near and far blur limits of the depth-of-field block from its focus (entry 1)
// and the zoom: entry 0 = a0 + a1 F^2, entry 2 = b0 + b1 t^2 (at least 1.1 F).
void computeDepthOfField(std::array<float, 8>& block, float zoom);
