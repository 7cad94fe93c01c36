#pragma once
// The game's dialogs: one slot per ".dlg" file, loaded on first use, answering
// label lookups by "dialog.label" names and holding the dialogs that play it.
// Dialog sources cannot be compiled in the game.

#include <string>
#include <string_view>

#include "core/DataManager.h"
#include "core/Q7ResourceManager.h"
#include "story/DialogData.h"

class ScriptEngine;

using DialogSlot = ResourceSlot<Q7DialogData>;

class DialogDataManager : public DataManager, public Q7ResourceManager<Q7DialogData, 17, 17> {
public:
    // `scripts` receives the dialogs' events.
    DialogDataManager(const ResourceServices& services, ScriptEngine& scripts);

    const char* sourceExtension() const override { return ".xls"; }
    const char* compiledExtension() const override { return ".dlg"; }
    int typeId() const override { return 37; }
    const char* description() const override { return "Game dialogs data"; }

    // Loads the file under its name from the stream; 0, or -1 when it is damaged.
    int readResource(DataStream& stream, const char* name, int argument) override;
    // Dialogs load on demand: nothing to read at start-up.
    bool initialize() override { return true; }
    void release() override { releaseAll(); }
    // Always false, logged: the game reads only compiled dialogs.
    bool compile(const char* source, const char* destination);

    // The slot of exactly that name, created empty (not loaded) when missing.
    DialogSlot& request(const char* name);
    // The slot's data, loading it when not in memory (unless a load runs); null
    // when it cannot be had.
    static Q7DialogData* data(DialogSlot& slot);
    // The label of the slot's dialog, loading it when needed; null (logged) when
    // the data cannot be had or the label is missing.
    static const DialogLabel* findLabel(DialogSlot& slot, std::string_view label);
    // "dialog.label" lower-cased and split at its first '.'; false (logged)
    // without a '.'.
    static bool splitLabelName(std::string_view fullName, std::string& dialog, std::string& label);
    // Split, request, find.
    const DialogLabel* findLabelByName(std::string_view fullName);

    // The compiled dialog files of the packages, and the resource name of the
    // one at the index (0-based), or null.
    int fileCount() const;
    const char* fileName(int index) const;

    ScriptEngine& scripts() { return scripts_; }

private:
    FilePackageSystem& packages_;
    ScriptEngine& scripts_;
};
