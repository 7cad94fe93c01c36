// Dialog files (".dlg"): read whole or refused. In a file that reads, every name
// keeps its limit, every delay is finite and not negative, and every label of a
// file in byte order is found by bisection.

#include <algorithm>
#include <cmath>

#include "fuzz/FuzzSupport.h"
#include "story/DialogData.h"

namespace {

bool dialogDelayUsable(float delay)
{
    return std::isfinite(delay) && delay >= 0.0f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    auto input = fuzzsupport::streamOf(data, size);
    int status = 0;
    if (auto dialog = Q7DialogData::createFromHeader(*input, "fuzz", status)) {
        const bool ordered = std::is_sorted(dialog->labels.begin(), dialog->labels.end(),
                                            [](const DialogLabel& a, const DialogLabel& b) { return a.name < b.name; });
        for (const DialogLabel& label : dialog->labels) {
            fuzzsupport::require(label.name.size() <= Q7DialogData::MaxName, "dialog label name limit");
            if (ordered)
                fuzzsupport::require(dialog->findLabel(label.name) != nullptr, "dialog label found");
            for (const DialogPhrase& phrase : label.phrases) {
                fuzzsupport::require(phrase.id.size() <= Q7DialogData::MaxName, "dialog phrase id limit");
                fuzzsupport::require(dialogDelayUsable(phrase.delay), "dialog phrase delay");
                for (const auto* list : {&phrase.commands, &phrase.skipCommands}) {
                    for (const DialogCommand& command : *list) {
                        fuzzsupport::require(command.object.size() <= Q7DialogData::MaxName, "dialog object limit");
                        fuzzsupport::require(dialogDelayUsable(command.delay), "dialog command delay");
                    }
                }
            }
        }
        dialog->releaseHeader("fuzz");
    } else {
        fuzzsupport::require(status < 0, "refused dialog file has a negative status");
    }
    fuzzsupport::endInput();
    return 0;
}
