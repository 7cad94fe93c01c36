#pragma once
// The game's re-creation of saved objects: while the object repository reads a
// saved game it asks for an object of each record's kind, name, parent scene
// and sub-kind, and the object then reads its own state. Every object is made
// bare, its data entry found or created by name, and placed by its record; the
// objects made belong to the game world (their handles' holders) from then on.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/ObjectRepository.h"

class Scene;
class SoundBuffer;

class GameLoadFactory final : public GameObjectFactory {
public:
    // A checking factory also refuses an object whose named data file is not in
    // the packages, and gives a sound the sound core does not know a record of
    // its own, kept until the factory goes (after the objects it made).
    explicit GameLoadFactory(bool checking);
    ~GameLoadFactory() override;
    GameLoadFactory(const GameLoadFactory&) = delete;
    GameLoadFactory& operator=(const GameLoadFactory&) = delete;

    GameObject* createForLoad(GameObjectKind kind, ObjectHandle owner, int32_t subKind, const char* name) override;

    // The re-creations by kind; null, logged, when the parent scene or the
    // object cannot be had.
    GameObject* createParticleForLoad(ObjectHandle parentScene, const char* name);
    GameObject* createModelForLoad(ObjectHandle parentScene, const char* name);
    GameObject* createPhysicsModelForLoad(const char* name);
    GameObject* createSceneForLoad(const char* name);
    GameObject* createPhysicsSceneForLoad(const char* name);
    GameObject* createTriggerForLoad(const char* name, int32_t triggerType, ObjectHandle parentScene);
    GameObject* createPhysicsTriggerForLoad(const char* name);
    GameObject* createSoundForLoad(const char* name, int32_t channel);
    GameObject* createLightForLoad(ObjectHandle parentScene, const char* name);
    GameObject* createDialogForLoad(ObjectHandle parentScene, const char* name);
    GameObject* createSpriteForLoad(ObjectHandle parentScene, const char* name);
    GameObject* createGridForLoad(ObjectHandle parentScene, const char* name);

private:
    // The scene the handle names, with the physics scene its record names
    // taken over; null, logged with the format, when there is none.
    Scene* parentScene(ObjectHandle handle, const char* format, const char* name);
    // While checking: false, logged, for a data entry whose file is missing.
    bool dataPresent(bool unavailable, const char* what, const char* name);
    // The record a sound of that name and channel plays: the sound core's own,
    // or while checking a scratch one when the core has none yet.
    SoundBuffer* soundRecord(int32_t channel, const char* name);

    bool checking_;
    std::vector<std::unique_ptr<SoundBuffer>> scratchSounds_;
};
