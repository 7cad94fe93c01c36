#pragma once
// The makers of the scene objects whose kinds the scene does not make itself:
// particles, sprites and dialogs. The game installs the makers of the kinds it
// has; until a kind's maker is installed every creation of it fails, and the
// scene logs the refusal with the creation's message.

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
    // Places a new particle or sprite at the transform; false refuses it.
    virtual bool initialize(GameObject& object, const Matrix43& transform);
    // Scales a new particle.
    virtual void setScale(GameObject& particle, const std::array<float, 3>& scale);
};

// The makers in force: those installed, else the one that makes nothing.
SceneObjectFactory& sceneObjectFactory();
// Installs the makers (not owned); null restores the one that makes nothing.
void setSceneObjectFactory(SceneObjectFactory* factory);
