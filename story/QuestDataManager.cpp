/*
 * Keeps the quest files as resource entries and builds a quest's context by copying from them.
 * buildQuest walks the entries, loads those still missing, and appends the events and groups of
 * each matching quest. The context owns its copies, so changing it leaves the loaded files alone.
 */
#include "story/QuestDataManager.h"

#include <cstring>
#include <string_view>

#include "core/Logger.h"

QuestDataManager::QuestDataManager(const ResourceServices& services)
    : Q7ResourceManager(resourcekinds::Quest, services), packages_(services.packages)
{
}

int QuestDataManager::readResource(DataStream& stream, const char* name, int)
{
    return request(name, true).entry.loadHeader(&stream) ? 0 : -1;
}

bool QuestDataManager::importSource(const char* fileName)
{
    engineLog().resourceError("Fail to compile quest data from file [%s]", fileName ? fileName : "");
    return false;
}

bool QuestDataManager::initialize() { return loadAll(packages_); }

bool QuestDataManager::buildQuest(QuestRecord& context, const char* name)
{
    const std::string_view wanted(name ? name : "");
    context.events.clear();
    context.groups.clear();
    engineLog().questInfo("Build quest [%s]", std::string(wanted).c_str());

    bool matched = false;
    for (const auto& slot : slots()) {
        auto& entry = slot->entry;
        // An entry marked unavailable is skipped without another try; one that is merely not
        // loaded gets its chance now.
        if (!entry.has(ResourceEntryBase::headerLoaded) &&
            (entry.has(ResourceEntryBase::unavailable) || !entry.loadHeader()))
            continue;
        if (!entry.data)
            continue;
        for (const QuestRecord& quest : entry.data->quests) {
            // A "shared" quest counts as a match by itself, so an unknown name still succeeds when
            // one exists. Without any match the context keeps its name but has lost its events and
            // groups.
            if (quest.name != wanted && quest.name != "shared")
                continue;
            context.name = std::string(wanted.substr(0, QuestRecord::MaxName));
            context.events.insert(context.events.end(), quest.events.begin(), quest.events.end());
            context.groups.insert(context.groups.end(), quest.groups.begin(), quest.groups.end());
            matched = true;
        }
    }
    if (!matched)
        engineLog().questError("Can't create quest context with name [%s]: NOT found", std::string(wanted).c_str());
    return matched;
}
