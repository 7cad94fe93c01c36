// Quest files (".quest"): read whole or refused. In a file that reads, every
// object and action of a group is found as quest evaluation finds it: by
// bisection of the group's lists.

#include <algorithm>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "story/QuestData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    auto input = fuzzsupport::streamOf(data, size);
    int status = 0;
    if (const auto quests = Q7QuestData::createFromHeader(*input, "fuzz", status)) {
        for (const QuestRecord& quest : quests->quests) {
            for (const QuestObjectGroup& group : quest.groups) {
                for (const std::string& object : group.objects)
                    fuzzsupport::require(std::binary_search(group.objects.begin(), group.objects.end(), object),
                                         "quest object found");
                for (const QuestAction& action : group.actions) {
                    const auto place = std::lower_bound(
                        group.actions.begin(), group.actions.end(), action.key,
                        [](const QuestAction& item, const std::string& key) { return item.key < key; });
                    fuzzsupport::require(place != group.actions.end() && place->key == action.key,
                                         "quest action found");
                }
            }
        }
    }
    fuzzsupport::endInput();
    return 0;
}
