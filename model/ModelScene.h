#pragma once
// What a model asks of the scene that holds it: the scene as a game object, the
// time of day of its sky light, its other models by name and its potentially
// visible sets. The scene implements it (scenes include models, so models
// reach their scene through this interface).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/GameObject.h"
#include "core/Matrix43.h"

struct BoundingSphere;
class CurrentTime;
class Intersection;
class Model;
class PhysicsScene;
class RenderCore;
class Shader;

// The current camera as a model's action items use it: its matrix (the camera
// looks along minus its Z row), the depth of its near view box, the screen
// projection, the near box rebuilt for another range and back, and the offer
// of an item to its picking.
class ActionCamera {
public:
    virtual ~ActionCamera() = default;
    virtual const Matrix43& cameraMatrix() const = 0;
    virtual float actionRange() const = 0;
    virtual void projectToScreen(const Vector& point, float& x, float& y) const = 0;
    virtual void setActionRange(float depth) = 0;
    virtual void updateViewVolume() = 0;
    virtual void testActionItem(const GameObject& model, uint32_t item, const Vector& point) = 0;
};

class ModelScene {
public:
    virtual ~ModelScene() = default;
    virtual GameObject& sceneObject() = 0;
    // 0 morning, 1 day, 2 evening, 3 nighttime.
    virtual int32_t skyLightMode() const = 0;
    // A model of the scene with that name, or 0.
    virtual ObjectHandle modelNamed(std::string_view name) const = 0;
    // Told after a model of the scene took a new name.
    virtual void modelRenamed() {}

    // The scene's potentially visible sets; a scene without them registers
    // nothing. Registration gives the object its index there (false, logged,
    // when refused); an update tests the entry against the areas again and,
    // with `refresh`, takes its visibility from the current camera.
    virtual bool registerVisibility(GameObject&) { return false; }
    virtual void unregisterVisibility(GameObject&) {}
    virtual void updateVisibility(int32_t /*pvsIndex*/, bool /*refresh*/) {}
    // The first area an element of the entry touches, -1 for none.
    virtual int32_t visibilityArea(int32_t /*pvsIndex*/, int32_t /*element*/) const { return -1; }
    // The model nearest to `from` for it to look at, or 0 (none without models).
    virtual ObjectHandle findNearestModel(const GameObject& from) const { return {}; }
    // The first model of the scene, other than `model`, linked to it; null when
    // there is none (scenes without models have none).
    virtual Model* findModelLinkedTo(const Model& /*model*/) const { return nullptr; }

    // What the walkers' move targets ask of the scene; a scene without
    // waypoints or grid finds nothing.
    // A waypoint of the scene: its matrix, its pose kind (0 point, 2 model ...)
    // and a model pose's trajectory points.
    struct TargetWaypoint {
        Matrix43 matrix = Matrix43::identity();
        uint32_t type = 0;
        std::vector<Vector> trajectory;
    };
    // The waypoint of that name, of any kind; `report` logs a miss.
    virtual bool findTargetWaypoint(std::string_view /*name*/, bool /*report*/, TargetWaypoint& /*out*/) const
    {
        return false;
    }
    // The point or model waypoint nearest `position` whose name begins with `prefix`.
    virtual bool findNearestTargetWaypoint(std::string_view /*prefix*/, const Vector& /*position*/,
                                           Matrix43& /*out*/) const
    {
        return false;
    }
    // Moves the position onto the centre of the free navigation grid cell under
    // it when that cell lies in a free block of seven by seven cells; false
    // (unchanged) otherwise or without a grid.
    virtual bool projectOnNavigationGrid(Vector& /*position*/) { return false; }
    // A new path object named `name` on the scene's navigation grid; null when
    // the name is taken or the scene has no usable grid (logged only with
    // `report`).
    virtual GameObject* createPathObject(const char* /*name*/, bool /*report*/) { return nullptr; }
    // Takes the path object out of the scene and deletes it.
    virtual void deletePathObject(GameObject& /*pathObject*/) {}
    // Records a spot companions can be moved to, at the frame time `time`.
    virtual void addTeleportPoint(const Vector& /*position*/, double /*time*/) {}
    // The scene's shadow pass over a shadow-receiving model's elements; scenes
    // without shadows draw nothing.
    virtual void renderModelShadowCasters(Model&) {}
    // Adds the model to (or with `add` false removes it from) the scene
    // shadows' casters or receivers; false when refused (logged by the
    // shadows) or for scenes without shadows.
    virtual bool registerShadowCaster(Model&, bool /*add*/) { return false; }
    virtual bool registerShadowReceiver(Model&, bool /*add*/) { return false; }

    // The world position of the scene's current camera; false without one.
    virtual bool cameraPosition(Vector& /*out*/) const { return false; }
    // The scene's current camera for action items; null without one.
    virtual ActionCamera* actionCamera() { return nullptr; }
    // The squared distance from the current camera to `point`; -1 without a camera.
    float distanceToCamera(const Vector& point) const
    {
        Vector eye;
        return cameraPosition(eye) ? (point - eye).lengthSquared() : -1.0f;
    }
    // Whether the entry's element lies in an area the camera sees (true for an
    // entry the scene does not hold).
    virtual bool elementAreaVisible(int32_t /*pvsIndex*/, int32_t /*element*/) const { return true; }
    // Whether none of the entry's first `elements` elements lies in an area the
    // camera sees: a model outside every visible area asks this once.
    virtual bool entryHidden(int32_t pvsIndex, int32_t elements) const
    {
        for (int32_t element = 0; element < elements; ++element) {
            if (elementAreaVisible(pvsIndex, element))
                return false;
        }
        return true;
    }
    // Whether the current camera is near enough to `shape` and sees it.
    virtual bool seesShape(const Intersection& /*shape*/) const { return true; }
    // The current camera's area test of `shape` in sprite view: whether its
    // view volume meets the shape (true without one).
    virtual bool cameraAreaSees(const Intersection& /*shape*/) const { return true; }
    // A spot out of the camera's sight near the main character, facing it,
    // that a companion left far behind is moved to; false without one.
    virtual bool pickCatchUpSpot(Matrix43& /*out*/) const { return false; }
    // Bits of the scene's flag word (bit 9 shows whole shadow receivers, bit 11
    // grid debug models).
    virtual bool hasSceneFlag(uint32_t /*bit*/) const { return false; }
    // The most light passes an element draws at level of detail `lod`.
    virtual int32_t maxLightPasses(int32_t /*lod*/) const { return 8; }
    // The name of the light set a model whose test sphere is `place` is lit
    // with for the sky's current light mode; null when the scene has none for it.
    virtual const char* selectModelLightSet(const BoundingSphere& /*place*/) const { return nullptr; }
    // A light set's colours for one kind of surface, in the materials' colour
    // order: ambient, diffuse, specular, environment, main, global.
    using LightSetColors = std::array<std::array<float, 3>, 6>;
    // The exterior and interior colours of the light set of that name, loaded
    // on request; false when there is no such set (scenes without a library
    // have none).
    virtual bool lightSetColors(const char* /*lightSet*/, std::array<LightSetColors, 2>& /*out*/) const
    {
        return false;
    }
    // Makes the light set of that name the link key of the model light.
    virtual void setModelLightSet(ObjectHandle /*light*/, const char* /*lightSet*/) {}
    // The scene lights of light set `lightSet` whose volume meets `shape`, into `out`.
    virtual void collectLinkedLights(const char* /*lightSet*/, const Intersection& /*shape*/,
                                     std::vector<ObjectHandle>& /*out*/) const
    {
    }
    // The world matrix of the waypoint of that name; false when there is none.
    virtual bool findWaypoint(std::string_view /*name*/, Matrix43& /*out*/) const { return false; }
    // The body and face sequence texts of a variant of the NPC randomisation
    // group `group` whose model is `modelData` and whose texture set fits
    // `textureSet`; false when the group has none (scenes without tables have none).
    virtual bool pickNpcSequences(std::string_view /*group*/, const char* /*modelData*/, int32_t /*textureSet*/,
                                  std::string& /*body*/, std::string& /*face*/)
    {
        return false;
    }
    // Hands a reflective element's plane to the active mirror.
    virtual void setMirrorPlane(const Vector& /*point*/, const Vector& /*normal*/) {}
    // The scene lights a model draws with, by handle: the flag word (0 for a
    // handle that names no light), the fill colour it adds for a material of
    // that environment, and its set-up of a shader pass's light slot `slot`
    // or of device light `index`; false when it lights nothing or is gone.
    virtual uint32_t lightFlags(ObjectHandle /*light*/) const { return 0; }
    virtual void addFillLight(RenderCore& /*render*/, ObjectHandle /*light*/, int32_t /*environment*/,
                              std::array<float, 3>& /*fill*/)
    {
    }
    virtual bool setLightShaderPass(RenderCore& /*render*/, ObjectHandle /*light*/, int32_t /*environment*/,
                                    const Matrix43& /*inverseWorld*/, Shader* /*vertexShader*/,
                                    Shader* /*pixelShader*/, int32_t /*slot*/)
    {
        return false;
    }
    virtual bool setFixedLight(RenderCore& /*render*/, ObjectHandle /*light*/, int32_t /*environment*/,
                               uint32_t /*index*/)
    {
        return false;
    }

    // What a model's own lights and emitters and its animation events ask of
    // the scene; a scene without them makes and finds none.
    // The physics scene a footstep finds its surface in; null without one.
    virtual PhysicsScene* modelPhysicsScene() const { return nullptr; }
    // A new scene light `lightName` of the light data `lightDataName` at
    // `matrix`; null (logged) when it cannot be made.
    virtual GameObject* addModelLight(const char* /*lightName*/, const char* /*lightDataName*/,
                                      const Matrix43& /*matrix*/)
    {
        return nullptr;
    }
    virtual void deleteModelLight(ObjectHandle /*light*/) {}
    // Sets or clears the light's pushed bit.
    virtual void setModelLightPushed(ObjectHandle /*light*/, bool /*pushed*/) {}
    // The particle of that name, or 0; nothing is logged.
    virtual ObjectHandle findParticleNamed(std::string_view /*name*/) const { return {}; }
    // A new particle `name` of the effect `effect` with its size scaled by
    // `size`, at `matrix`; null (logged) when it cannot be made.
    virtual GameObject* createModelParticle(const char* /*name*/, const char* /*effect*/, const Vector& /*size*/,
                                            const Matrix43& /*matrix*/)
    {
        return nullptr;
    }
    virtual void deleteModelParticle(ObjectHandle /*particle*/) {}
    // Sets or clears the particle's stopped (paused) bit; true when it changed.
    virtual bool setParticleStopped(ObjectHandle /*particle*/, bool /*stopped*/) { return false; }
    // Restarts every layer of the particle at `time`.
    virtual void restartParticle(ObjectHandle /*particle*/, const CurrentTime& /*time*/) {}
    // The name of the particle's effect; "" for a handle that names none.
    virtual const char* particleEffectName(ObjectHandle /*particle*/) const { return ""; }
};
