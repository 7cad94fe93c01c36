/*
 * Exposes dialogs to Lua through two classes. The manager class mixes two sources: its
 * packaged-file queries go through the repository and may load data, while creating, deleting and
 * finding dialogs act on whatever scene is current at the time of the call. The dialog class
 * forwards playback, aliases and looks to the Dialog object and offers its event handlers as
 * properties. With no current scene, the scene-side calls give null, zero or false.
 */
#include "story/DialogScript.h"

#include <string>
#include <string_view>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "scene/Scene.h"
#include "script/bind/Bind.h"
#include "story/Dialog.h"
#include "story/DialogDataManager.h"

namespace {

// Quiet on failure, so the caller decides whether a missing dialog is worth logging: "get" logs it
// and "test" just answers false.
Dialog* sceneDialogNamed(Scene* scene, const std::string& dialogName)
{
    GameObject* found = scene ? scene->findDialog(dialogName.c_str()).get() : nullptr;
    // The scene hands back a general object, so its kind is checked before the downcast; another
    // kind counts as not found.
    return found && found->kind() == GameObjectKind::Dialog ? static_cast<Dialog*>(found) : nullptr;
}

// The full "dialog.label" name goes to the scene unsplit. The main flag is the sole difference
// between the script calls "createMain" and "create".
Dialog* createSceneDialog(const std::string& fullName, bool main)
{
    Scene* scene = GameCore::instance().currentScene();
    GameObject* made = scene ? scene->createDialog(fullName.c_str(), main) : nullptr;
    return made && made->kind() == GameObjectKind::Dialog ? static_cast<Dialog*>(made) : nullptr;
}

// A handler property: names over the record's limit are refused into the script.
template <Dialog::Event E>
void handlerProperty(bind::Class<Dialog>& cls)
{
    // Skips the first seven characters of the event's name to get the property name; the error
    // text below puts "Dialog." in front of it again.
    constexpr const char* Name = Dialog::EventNames[E] + 7;
    // The event is a template argument, not a function parameter, so both lambdas know it without
    // capturing anything.
    cls.property(
        Name, [](const Dialog& self) { return self.handler(E); },
        [](Dialog& self, const std::string& handlerName) {
            // A refused name is raised as a script error carrying its length and the limit, so the
            // script learns of it instead of carrying on without a handler.
            if (!self.setHandler(E, handlerName))
                throw bind::ScriptError(std::string("Dialog.") + Name + ": a handler name of " +
                                        std::to_string(handlerName.size()) + " characters is longer than " +
                                        std::to_string(Dialog::MaxHandlerName));
        });
}

} // namespace

// Script indices start at 1 and the C++ side's at 0, so the name lookups here subtract one.
void registerDialogDataManagerScript(lua_State* state, DialogDataManagerScript& dialogs)
{
    bind::Class<DialogDataManagerScript> cls(state, "DialogDataManager");
    cls.method("classof", [](DialogDataManagerScript&) { return std::string("DialogDataManager"); })
        .method("obj_count",
                [](DialogDataManagerScript&) {
                    // The scene is fetched on each call, not once at registration, because the
                    // current scene can change while the script state lives on.
                    Scene* scene = GameCore::instance().currentScene();
                    return scene ? scene->list(Scene::List::Dialogs).count() : 0;
                })
        .method("obj_name",
                [](DialogDataManagerScript&, int index) { return GameCore::instance().dialogName(index - 1); })
        .method("count", [](DialogDataManagerScript& self) { return self.manager.fileCount(); })
        .method("name",
                [](DialogDataManagerScript& self, int index) -> std::string {
                    // With three files, 1 to 3 pass and become 0 to 2 below; 0 and 4 are logged
                    // and answered with a placeholder text instead of an error.
                    if (index < 1 || index > self.manager.fileCount()) {
                        engineLog().gameError("Can't get dialog name by invalid index");
                        return "INVALID DIALOG INDEX";
                    }
                    // Even an index in range may yield null, which must not reach the std::string
                    // result.
                    const char* fileName = self.manager.fileName(index - 1);
                    return fileName ? fileName : "INVALID DLG FILE";
                })
        .method("label_count",
                [](DialogDataManagerScript& self, const std::string& dialogName) {
                    // Asking for a count can load the dialog, and request makes a slot for a name
                    // that has none. The name is passed as typed, whereas "phrase_count"
                    // lower-cases its own through splitLabelName.
                    const Q7DialogData* data = DialogDataManager::data(self.manager.request(dialogName.c_str()));
                    if (!data) {
                        engineLog().gameError("Can't get label count for dialog [%s]: Dialog data can't be read",
                                              dialogName.c_str());
                        return 0;
                    }
                    return static_cast<int>(data->labels.size());
                })
        .method("label_name",
                [](DialogDataManagerScript& self, const std::string& dialogName, int index) -> const char* {
                    // Data that cannot be read gives null, while a bad index gives a text, so the
                    // two failures can be told apart.
                    const Q7DialogData* data = DialogDataManager::data(self.manager.request(dialogName.c_str()));
                    if (!data) {
                        engineLog().gameError("Can't get label name for dialog [%s]: Dialog data can't be read",
                                              dialogName.c_str());
                        return nullptr;
                    }
                    if (index < 1 || index > static_cast<int>(data->labels.size())) {
                        engineLog().gameError("Invalid dialog [%s] label [%i] index", dialogName.c_str(), index);
                        return "INVALID LABEL INDEX";
                    }
                    // The pointer leads into the loaded label itself, so it is good only until the
                    // slot's labels are released.
                    return data->labels[static_cast<std::size_t>(index - 1)].name.c_str();
                })
        .method("phrase_count",
                [](DialogDataManagerScript& self, const std::string& fullName) {
                    // Zero means either a label without phrases or one that was not found; the
                    // lookup logs the second case.
                    const DialogLabel* label = self.manager.findLabelByName(fullName);
                    return label ? static_cast<int>(label->phrases.size()) : 0;
                })
        .method("createMain",
                [](DialogDataManagerScript&, const std::string& fullName) { return createSceneDialog(fullName, true); })
        .method("create", [](DialogDataManagerScript&,
                             const std::string& fullName) { return createSceneDialog(fullName, false); })
        .method("delete",
                [](DialogDataManagerScript&, const std::string& dialogName) {
                    Scene* scene = GameCore::instance().currentScene();
                    // Without a scene the answer is false, and delDialog is not called.
                    return scene && scene->delDialog(dialogName.c_str());
                })
        .method("get",
                [](DialogDataManagerScript&, const std::string& dialogName) {
                    Dialog* found = sceneDialogNamed(GameCore::instance().currentScene(), dialogName);
                    if (!found)
                        engineLog().error("Can't find game dialog with name [%s]", dialogName.c_str());
                    return found;
                })
        .method("test", [](DialogDataManagerScript&, const std::string& dialogName) {
            return sceneDialogNamed(GameCore::instance().currentScene(), dialogName) != nullptr;
        });
    // The global is given the address of the caller's object, which itself only refers to the
    // manager, so the manager has to outlive script use of "dlg".
    bind::setGlobal(state, "dlg", &dialogs);
}

void registerDialogScript(lua_State* state)
{
    // Kept as a named variable because the handler properties and the destroyed-object hook are
    // added to it after the chain of methods.
    bind::Class<Dialog> cls(state, "Dialog");
    cls.method("classof", [](Dialog&) { return std::string("Dialog"); })
        .readOnly("phrase", [](const Dialog& self) { return self.phrase; })
        .method("play", [](Dialog& self, int start) { return self.play(start); })
        .method("stop", [](Dialog& self) { return self.stop(); })
        .method("skip", [](Dialog& self) { return self.skip(); })
        .method("isPlay", [](Dialog& self) { return self.isPlay(); })
        .method("alias", [](Dialog& self, const char* object, const char* aliasName,
                            const char* look) { self.alias(object, aliasName, look); })
        .method("aim", [](Dialog& self, const std::string& aliasName,
                          const std::string& look) { return self.setLook(aliasName, look); })
        .property(
            "dont_restore_camera", [](const Dialog& self) { return (self.flags & Dialog::DontRestoreCameraBit) != 0; },
            [](Dialog& self, bool on) {
                // Sets or clears this one flag and leaves the other bits of flags as they were.
                self.flags =
                    on ? self.flags | Dialog::DontRestoreCameraBit : self.flags & ~Dialog::DontRestoreCameraBit;
            });
    // Each call instantiates the template for one event, giving it a getter, a setter and an error
    // text of its own.
    handlerProperty<Dialog::OnStarted>(cls);
    handlerProperty<Dialog::OnFinished>(cls);
    handlerProperty<Dialog::OnPhraseStarted>(cls);
    handlerProperty<Dialog::OnPhraseFinished>(cls);
    handlerProperty<Dialog::OnSubtitleStarted>(cls);
    handlerProperty<Dialog::OnSubtitleFinished>(cls);
    // A dialog deleted while a script still holds it: its members log and do nothing.
    cls.whenDestroyed([](lua_State*, std::string_view, int, int) {
        engineLog().gameError("Try to use null dialog object");
        return 0;
    });
}
