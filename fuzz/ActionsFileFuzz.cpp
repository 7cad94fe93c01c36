// Screen-actions files (".as") of the scenes' fixed screens.

#include "fuzz/FuzzSupport.h"
#include "story/SceneActionData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    Q7SceneActionData actions;
    fuzzsupport::checkRoundTrip(data, size, actions, &Q7SceneActionData::read, &Q7SceneActionData::write,
                                "actions file");
    fuzzsupport::endInput();
    return 0;
}
