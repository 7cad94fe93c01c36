// The saved record of a dialog: what reads writes back byte for byte and reads
// again; what is refused leaves the dialog's record as it was.

#include <memory>

#include "core/GameCore.h"
#include "fuzz/FuzzSupport.h"
#include "scene/Scene.h"
#include "story/Dialog.h"
#include "story/DialogDataManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static Scene scene("fuzz_dialog_scene");
    DialogDataManager& dialogs = GameCore::instance().dialogs();
    DialogSlot& slot = *dialogs.requestInMemory("fuzz_dialog");
    auto dialog = std::make_unique<Dialog>(slot, dialogs, scene, "label");
    const auto write = [&dialog](DataStream& stream) { return dialog->write(stream); };
    const fuzzsupport::Bytes before = fuzzsupport::written(write);
    auto input = fuzzsupport::streamOf(data, size);
    if (dialog->read(*input) >= 0) {
        const fuzzsupport::Bytes first = fuzzsupport::written(write);
        auto again = fuzzsupport::streamOf(first);
        fuzzsupport::require(dialog->read(*again) == static_cast<int>(first.size()), "dialog record read back");
        fuzzsupport::require(fuzzsupport::written(write) == first, "dialog record written again");
    } else {
        fuzzsupport::require(fuzzsupport::written(write) == before, "refused dialog record changes nothing");
    }
    fuzzsupport::endInput();
    return 0;
}
