#pragma once
// The game's quests: every ".quest" file of the packages is read at start-up and
// kept in memory; selecting a quest builds its context, the selected quest merged
// with every quest named "shared".

#include "core/DataManager.h"
#include "core/Q7ResourceManager.h"
#include "story/QuestData.h"

class QuestDataManager : public DataManager, public Q7ResourceManager<Q7QuestData, 17, 17> {
public:
    explicit QuestDataManager(const ResourceServices& services);

    const char* sourceExtension() const override { return ".xls"; }
    const char* compiledExtension() const override { return ".quest"; }
    int typeId() const override { return 36; }
    const char* description() const override { return "Game quests data"; }

    // Reads one quest file under its name; 0, or -1 when it is damaged.
    int readResource(DataStream& stream, const char* name, int argument) override;
    // Quest sources cannot be compiled here: always false, logged.
    bool importSource(const char* fileName);

    // Reads every quest file of the packages; false when any failed.
    bool initialize() override;
    void release() override { releaseAll(); }

    // Replaces the context's events and groups by those of every quest named
    // `name` or "shared", in entry and file order. False (logged) when none matched.
    bool buildQuest(QuestRecord& context, const char* name);

private:
    FilePackageSystem& packages_;
};
