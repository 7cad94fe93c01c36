/*
 * Finds dialog labels by name, loading each dialog's data the first time it is needed. A full name
 * is split into dialog and label, the dialog part picks a slot, data() makes sure the slot is
 * loaded, and the label is then searched in it. Files are counted and named straight from the
 * package database, so listing them loads no dialog.
 */
#include "story/DialogDataManager.h"

#include "core/Logger.h"
#include "core/TextUtils.h"

DialogDataManager::DialogDataManager(const ResourceServices& services, ScriptEngine& scripts)
    : Q7ResourceManager(resourcekinds::Dialog, services), packages_(services.packages), scripts_(scripts)
{
}

int DialogDataManager::readResource(DataStream& stream, const char* name, int)
{
    DialogSlot& slot = request(name);
    // A dialog already in memory wins: the stream is left unread and the call still reports
    // success.
    if (slot.entry.has(ResourceEntryBase::headerLoaded))
        return 0;
    return slot.entry.loadHeader(&stream) ? 0 : -1;
}

bool DialogDataManager::compile(const char* source, const char* destination)
{
    (void)destination;
    engineLog().error("dialog compilation NOT possible in game");
    return engineLog().error("Fail to compile dialog data from file [%s]", source ? source : "");
}

DialogSlot& DialogDataManager::request(const char* name)
{
    return Q7ResourceManager::request(name, false);
}

Q7DialogData* DialogDataManager::data(DialogSlot& slot)
{
    auto& entry = slot.entry;
    // An entry marked unavailable is not tried again, so repeated lookups of it do not start a
    // load each time.
    if (!entry.has(ResourceEntryBase::headerLoaded) && !entry.has(ResourceEntryBase::unavailable))
        entry.loadHeader();
    // The flag is tested again because the load above may have failed.
    return entry.has(ResourceEntryBase::headerLoaded) ? entry.data.get() : nullptr;
}

const DialogLabel* DialogDataManager::findLabel(DialogSlot& slot, std::string_view label)
{
    // The copy supplies the terminating zero that the %s log arguments need and a string_view does
    // not promise.
    const std::string wanted(label);
    const Q7DialogData* dialog = data(slot);
    if (!dialog) {
        engineLog().error("Can't find dialog [%s]. Full request name is [%s.%s]", slot.entry.name, slot.entry.name,
                          wanted.c_str());
        return nullptr;
    }
    const DialogLabel* found = dialog->findLabel(wanted);
    if (!found)
        engineLog().error("Can't find dialog label [%s] in dialog [%s]", wanted.c_str(), slot.entry.name);
    return found;
}

bool DialogDataManager::splitLabelName(std::string_view fullName, std::string& dialog, std::string& label)
{
    // Label search compares bytes, so after this step only labels stored in lower case can match.
    // "Intro.Door.Open" gives "intro" and "door.open"; "intro." passes with an empty label.
    const std::string lower = asciiLowerCase(fullName);
    const std::size_t dot = lower.find('.');
    // Both outputs are emptied on failure, so a caller's old values do not survive.
    if (dot == std::string::npos) {
        dialog.clear();
        label.clear();
        return engineLog().error("Invalid dialog label Name: must be [dialog.label], but [%s]",
                                 std::string(fullName).c_str());
    }
    dialog = lower.substr(0, dot);
    label = lower.substr(dot + 1);
    return true;
}

const DialogLabel* DialogDataManager::findLabelByName(std::string_view fullName)
{
    std::string dialog, label;
    if (!splitLabelName(fullName, dialog, label))
        return nullptr;
    return findLabel(request(dialog.c_str()), label);
}

int DialogDataManager::fileCount() const
{
    return packages_.database().count(compiledExtension(), "");
}

const char* DialogDataManager::fileName(int index) const
{
    if (index < 0 || index >= fileCount())
        return nullptr;
    return packages_.fileName(packages_.database().nth(compiledExtension(), index, ""));
}
