#pragma once
// The script classes "DialogDataManager" (its one instance is the global "dlg")
// and "Dialog": the packaged dialogs and their labels, and the dialogs of the
// current scene with their playing, aliases, looks and event handlers.

#include "script/bind/Lifetime.h"

struct lua_State;
class DialogDataManager;

// What scripts reach as "dlg": the repository over the current scene.
class DialogDataManagerScript : public bind::Lifetime {
public:
    explicit DialogDataManagerScript(DialogDataManager& manager) : manager(manager) {}

    DialogDataManager& manager;
};

void registerDialogDataManagerScript(lua_State* state, DialogDataManagerScript& dialogs);
void registerDialogScript(lua_State* state);
