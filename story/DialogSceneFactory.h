#pragma once
// The scene's object makers with dialogs: a scene's "dialog.label" becomes a
// Dialog of the dialog repository, and its main dialog says where models look.

#include "scene/SceneObjectFactory.h"

class DialogDataManager;

class DialogSceneFactory : public SceneObjectFactory {
public:
    explicit DialogSceneFactory(DialogDataManager& dialogs) : dialogs_(dialogs) {}

    // The name is lower-cased and split ("Can't validate dialog name" without a
    // '.'); the dialog's resource is requested by its dialog name.
    std::unique_ptr<GameObject> createDialog(Scene& scene, const char* label) override;
    bool dialogFocusTarget(GameObject& dialog, Matrix43& out, ObjectHandle model) override;

private:
    DialogDataManager& dialogs_;
};
