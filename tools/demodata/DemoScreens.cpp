#include "tools/demodata/DemoData.h"

namespace demodata {

std::vector<File> screenFiles()
{
    return {};
}

} // namespace demodata
