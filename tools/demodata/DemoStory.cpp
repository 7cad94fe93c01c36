#include "tools/demodata/DemoData.h"

namespace demodata {

std::vector<File> storyFiles()
{
    return {};
}

} // namespace demodata
