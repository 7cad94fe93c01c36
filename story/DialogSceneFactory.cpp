/*
 * Connects scenes to dialogs, creating one from a "dialog.label" name and passing focus queries on
 * to it.
 */
#include "story/DialogSceneFactory.h"

#include <string>

#include "core/Logger.h"
#include "story/Dialog.h"
#include "story/DialogDataManager.h"

std::unique_ptr<GameObject> DialogSceneFactory::createDialog(Scene& scene, const char* label)
{
    std::string dialogName, labelName;
    // A null label becomes an empty string, which has no '.' and is refused like other malformed
    // names.
    if (!DialogDataManager::splitLabelName(label ? label : "", dialogName, labelName)) {
        engineLog().error("Can't validate dialog name");
        return nullptr;
    }
    return Dialog::create(dialogs_.request(dialogName.c_str()), dialogs_, scene, labelName);
}

bool DialogSceneFactory::dialogFocusTarget(GameObject& dialog, Matrix43& out, ObjectHandle model)
{
    // The kind test must come first, since it is what makes the downcast valid.
    return dialog.kind() == GameObjectKind::Dialog && static_cast<Dialog&>(dialog).getFocusTarget(out, model);
}
