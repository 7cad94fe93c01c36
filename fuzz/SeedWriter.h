// The seed corpus writer's shared parts: the folder a target's seeds go to, and
// the writers of each format family (one source file each).

#pragma once

#include <string>
#include <vector>

#include "tools/packwriter/PackWriter.h"
#include "tools/packwriter/PoseWriter.h"

namespace fuzzseeds {

using packwriter::BlockMode;
using packwriter::Bytes;

// The numbered seed files of one target.
class SeedFolder {
public:
    // Only joins the two names into root/target; no file is touched until the first add. Numbering
    // belongs to the object, so two SeedFolder objects for the same root and target would both
    // begin at seed0 and write to the same paths.
    SeedFolder(const std::string& root, const std::string& target) : folder_(root + "/" + target) {}

    // Writes the bytes to the next numbered file: the first call gives seed0, the second seed1.
    // The number moves on even when the write fails, so later seeds keep their names, and the
    // failure is only noted in failed while the remaining seeds are still written.
    void add(const Bytes& bytes)
    {
        if (!packwriter::writeFile(folder_ + "/seed" + std::to_string(count_++), bytes))
            failed = true;
    }
    // Converts the text and hands it to the overload above, so text and binary seeds share one
    // numbering.
    void add(const std::string& text) { add(packwriter::toBytes(text)); }

    // One flag for all folders, so a single look after the last writer has run covers every
    // target. It is only ever raised, and setupIniSeeds raises it too when its ini file can't be
    // written.
    static inline bool failed = false;

private:
    std::string folder_;
    // Number of the next file. Names follow the order of the add calls, so a seed inserted in the
    // middle of a writer renames those after it.
    int count_ = 0;
};

// SeedWriterCore.cpp
void blockSeeds(SeedFolder& seeds);
void containerSeeds(SeedFolder& seeds);
void packageSeeds(SeedFolder& seeds);
void rulesSeeds(SeedFolder& seeds);
void variableSeeds(SeedFolder& trees, SeedFolder& saved);
void setupIniSeeds(SeedFolder& seeds);
void handlerSeeds(SeedFolder& tables, SeedFolder& scripts, SeedFolder& timers);
void inputSeeds(SeedFolder& seeds);
void iniSeeds(SeedFolder& seeds);
void clockSeeds(SeedFolder& seeds);
void savedValueSeeds(SeedFolder& seeds);

// SeedWriterMedia.cpp
void imageSeeds(SeedFolder& tga, SeedFolder& png, SeedFolder& jpeg);
void wallMeshSeeds(SeedFolder& seeds);
void textureFileSeeds(SeedFolder& seeds);
void movieSeeds(SeedFolder& seeds);
void sfBuildSeeds(SeedFolder& seeds);
void shaderCodeSeeds(SeedFolder& seeds);
void shaderTranslateSeeds(SeedFolder& seeds);
void materialSeeds(SeedFolder& seeds);
void fontSeeds(SeedFolder& seeds);
void oggSeeds(SeedFolder& seeds);
void soundRecordSeeds(SeedFolder& seeds);

// SeedWriterStory.cpp
void questSeeds(SeedFolder& seeds);
void dialogSeeds(SeedFolder& files, SeedFolder& records);
void actionsSeeds(SeedFolder& seeds);
void questBlockSeeds(SeedFolder& seeds);
void actionsStateSeeds(SeedFolder& seeds);
void saveFileSeeds(SeedFolder& seeds);
void sessionRecordSeeds(SeedFolder& seeds);

// SeedWriterPhysics.cpp
void physicsModelSeeds(SeedFolder& headers, SeedFolder& data);
void surfaceSeeds(SeedFolder& seeds);
void cookedMeshSeeds(SeedFolder& meshes, SeedFolder& snapshots);
void physicsRecordSeeds(SeedFolder& scenes, SeedFolder& triggers);
void physicsModelRecordSeeds(SeedFolder& models);
void snapshotBlockSeeds(SeedFolder& seeds);

// SeedWriterCharacter.cpp
void gridFileSeeds(SeedFolder& seeds);
void gridRecordSeeds(SeedFolder& seeds);
// Each folder gets a different nesting of the same state: whole character records, the animation
// control alone, and a model save with a character record inside.
void controllerSeeds(SeedFolder& characters, SeedFolder& controls, SeedFolder& models);
void boatSeeds(SeedFolder& boats);
void teleportSeeds(SeedFolder& seeds);
void triggerSeeds(SeedFolder& records, SeedFolder& sets, SeedFolder& controllers);
void waypointSeeds(SeedFolder& seeds);

// SeedWriterModel.cpp
void meshStreamSeeds(SeedFolder& seeds);
// Returns poses instead of writing them, so that other writers can reuse them. waypointSeeds takes
// the first element and inserts after it, so the list must not be empty.
std::vector<packwriter::PoseSpec> seedPoses();
void poseSeeds(SeedFolder& records, SeedFolder& texts);
void particleSeeds(SeedFolder& effects, SeedFolder& records);
void spriteDataSeeds(SeedFolder& files);
void spriteRecordSeeds(SeedFolder& records);
void animationSeeds(SeedFolder& animations, SeedFolder& sequences);
void trackerMapSeeds(SeedFolder& maps);
void lipSeeds(SeedFolder& lines, SeedFolder& sources);
void animRulesSeeds(SeedFolder& rules);
void controllerTargetSeeds(SeedFolder& targets);
void animationStackSeeds(SeedFolder& stacks);
void modelSeeds(SeedFolder& seeds);
void modelRecordSeeds(SeedFolder& records, SeedFolder& elements, SeedFolder& items);

// SeedWriterScene.cpp
void skyRecordSeeds(SeedFolder& files);
void lightRecordSeeds(SeedFolder& records);
void sceneRecordSeeds(SeedFolder& records);
void sceneShadowsSeeds(SeedFolder& records);
void skySeeds(SeedFolder& files, SeedFolder& texts);
void rainSeeds(SeedFolder& headers, SeedFolder& maps);
void lightSetSeeds(SeedFolder& files, SeedFolder& texts, SeedFolder& choices);
void pvsSeeds(SeedFolder& seeds);
void lightSeeds(SeedFolder& seeds);
void sceneDataSeeds(SeedFolder& seeds);
void cameraSeeds(SeedFolder& stacks, SeedFolder& states);
void cameraRecordSeeds(SeedFolder& records);

} // namespace fuzzseeds
