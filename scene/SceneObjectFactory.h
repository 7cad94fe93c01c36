#pragma once
// The makers of the scene objects whose kinds the scene does not make itself:
// particles, sprites and dialogs. The default makers build particles and sprites
// from the render core's particle and sprite data; dialogs need an installed
// maker. A creation that fails is logged by the scene with its message.

#include <array>
#include <memory>

#include "core/GameObject.h"
#include "core/Matrix43.h"

class Scene;

class SceneObjectFactory {
public:
    virtual ~SceneObjectFactory() = default;

    // A new particle of the particle data (`name` null: unnamed), or null.
    virtual std::unique_ptr<GameObject> createParticle(Scene& scene, const char* name, const char* dataName);
    // A new sprite of the sprite data, or null.
    virtual std::unique_ptr<GameObject> createSprite(Scene& scene, const char* name, const char* dataName);
    // A new dialog of the label ("dialog:label"), or null.
    virtual std::unique_ptr<GameObject> createDialog(Scene& scene, const char* label);
    // Where the dialog has the model look (its pose in `out`); false for none.
    virtual bool dialogFocusTarget(GameObject& dialog, Matrix43& out, ObjectHandle model);
    // Places a new particle (making its layers) or sprite at the transform; false refuses it.
    virtual bool initialize(GameObject& object, const Matrix43& transform);
    // Scales a new particle; other objects are left as they are.
    virtual void setScale(GameObject& particle, const std::array<float, 3>& scale);
};

// The makers in force: those installed, else the default ones.
SceneObjectFactory& sceneObjectFactory();
// Installs the makers (not owned); null restores the default ones.
void setSceneObjectFactory(SceneObjectFactory* factory);
