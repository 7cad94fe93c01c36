#include "tools/demodata/DemoData.h"

namespace demodata {

std::vector<File> characterFiles()
{
    return {};
}

} // namespace demodata
