/*
 * Answers the main character lookups from its plain fields: handle 0 fails silently, while a
 * missing scene or a stale handle is logged too.
 */
#include "input/MainCharacter.h"

#include "core/Logger.h"

bool MainCharacter::present() const
{
    if (!scene) {
        engineLog().error("Can't get main character: load scene first");
        return false;
    }
    return handle != 0;
}

ModelController* MainCharacter::mainController() const
{
    if (!present())
        return nullptr;
    if (!resolves) {
        engineLog().error("Can't get main controller: Set main character first");
        return nullptr;
    }
    return controller;
}
