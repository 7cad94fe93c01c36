// The animations the packages share ("shared" mask): the hero's clips as the
// group "hero.", which the story browses through the script class of the
// packaged animations.

#include <string>
#include <vector>

#include "tools/demodata/DemoCharacter.h"
#include "tools/demodata/DemoData.h"

namespace demodata {

std::vector<File> animationFiles()
{
    // Named "<figure>.<clip>": the group is the part up to the first dot.
    const std::string group = std::string("shared/") + HeroName + ".";
    return {{group + "bow.ani4", heroTurn()}};
}

} // namespace demodata
