#pragma once
// A door for the portal tests: model data "door" of one element (a box of half
// sizes 1, 2, 3 about its bone "root") with its opening animation "door_open"
// (six frames, not looping) and a tracker map, written by packwriter into a
// package on the null device; door models pushed, played and run frame by frame
// as the game plays a model's sequence.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/Time.h"
#include "model/Model.h"
#include "model/animation/AnimationCore.h"
#include "model/animation/AnimationSequence.h"
#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tools/packwriter/AnimationWriter.h"

namespace doortest {

// The door rises one unit a frame.
inline packwriter::AnimationFile opening()
{
    packwriter::AnimationFile file;
    file.frameCount = 6;
    packwriter::AnimTrack track;
    track.name = "root";
    track.lastFrame = 5;
    track.translation[1] = packwriter::appendChannel(file, {0, 1, 2, 3, 4, 5});
    file.tracks.push_back(track);
    return file;
}

// Adds the door's files to a fixture that has not started; its texture "rock"
// is the fixture's.
inline void addDoor(modeltest::ModelFixture& files)
{
    files.extraRules += ".ani4 >> anims\r\n.amap >> anims\r\n";
    files.package.add(".amap", "", "default", packwriter::animationMapFile({{"root", {1, 1, 1, 0, 0}}}));
    files.package.add(".ani4", "", "door_open", packwriter::animationFile(opening()));
    files.add("door", modeltest::oneElementModel(modeltest::simpleMesh()));
}

// A door model of `scene` (none for a door outside every scene) at
// `placement`, on the animation core `animations`, initialised and pushed.
inline std::unique_ptr<Model> makeDoor(modeltest::ModelFixture& files, AnimationCore& animations, ModelScene* scene,
                                       const char* name, const Matrix43& placement)
{
    auto door = std::make_unique<Model>(scene, files.slot("door"), name);
    door->animation.setCore(animations);
    EXPECT_TRUE(door->initialize(placement, 0));
    EXPECT_TRUE(door->push());
    return door;
}

// Plays a sequence text on the door's body stack.
inline bool play(Model& door, const char* text)
{
    AnimationSequence sequence;
    return sequence.compile(text, door.animation.core().animations()) && door.animation.play(sequence, false, false);
}

// Frames of 0.04 seconds of the door's animation.
inline void run(Model& door, int frames)
{
    CurrentTime time;
    time.game = time.world = time.real = {0.0, 0.04, 0.0};
    for (int i = 0; i < frames; ++i)
        door.animation.update(time, false);
}

// A door's files started on their own, with their animation core.
struct DoorFiles {
    DoorFiles()
    {
        files.package.add(".dds", "", "rock", texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                          packwriter::BlockMode::Raw);
        addDoor(files);
    }
    ~DoorFiles()
    {
        // The doors go before the core they play on.
        for (auto& door : doors) {
            if (door->hasFlag(modelflag::Registered))
                door->pop(0);
        }
        doors.clear();
    }

    bool start() { return files.start(); }
    Model& make(ModelScene* scene, const char* name, const Matrix43& placement)
    {
        doors.push_back(makeDoor(files, animations, scene, name, placement));
        return *doors.back();
    }

    modeltest::ModelFixture files;
    AnimationCore animations{files.services};
    std::vector<std::unique_ptr<Model>> doors;
};

} // namespace doortest
