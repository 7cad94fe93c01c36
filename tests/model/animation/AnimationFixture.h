#pragma once
// A data root whose package holds animation files (".ani4", ".events") written by
// packwriter, with the package database and the resource services over it.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "core/ResourceEntry.h"
#include "tests/support/ResourceRoot.h"
#include "tools/packwriter/AnimationWriter.h"

namespace animtest {

// One packaged animation: its name, the mask of its group, its bytes and its
// side file when it has one.
struct AnimationSource {
    std::string name;
    packwriter::Bytes bytes;
    std::optional<std::string> events;
    std::string mask;
};

// A plain animation of `frames` frames with one track per name (names as given).
inline packwriter::AnimationFile skeletonAnimation(uint32_t frames, const std::vector<std::string>& bones)
{
    packwriter::AnimationFile file;
    file.frameCount = frames;
    for (const std::string& bone : bones) {
        packwriter::AnimTrack track;
        track.name = bone;
        track.lastFrame = static_cast<int32_t>(frames) - 1;
        file.tracks.push_back(track);
    }
    return file;
}

class AnimationData : public testsupport::ResourceRoot {
public:
    void pack(const std::vector<AnimationSource>& animations)
    {
        root.writeRules("[pak/a#.pak]\r\n.ani4 >> anims\r\n.events >> anims\r\n");
        packwriter::Package package;
        for (const AnimationSource& animation : animations) {
            package.add(".ani4", animation.mask, animation.name, animation.bytes);
            if (animation.events)
                package.add(".events", "", animation.name, *animation.events);
        }
        root.writePackage("pak/a#.pak", 0, package);
        root.initializePaths(*paths);
        ASSERT_TRUE(packages.initialize());
    }

    ResourceServices services() { return ResourceServices{packages, clocks, progress}; }

};

} // namespace animtest
