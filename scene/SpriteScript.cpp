// The script class "Sprite" over a scene's sprite: showing and hiding it and
// its elements, reading its elements, and the lists of models and particles
// kept out of its 2D view. Refusals are logged and answer false, "none" or
// "NOT LOADED"; the sprite stays as it was.

#include <cmath>
#include <string>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/IntArray.h"
#include "core/Logger.h"
#include "model/Q7ModelSprite.h"
#include "scene/Sprite.h"
#include "script/bind/Bind.h"

namespace {

const char* spriteScriptText(const char* text)
{
    return text ? text : "";
}

// A list position from a script's number: -1 for one that is not finite or
// beyond the 32-bit range, which every list refuses.
int32_t spriteScriptIndex(double number)
{
    return std::isfinite(number) && number > -2147483649.0 && number < 2147483648.0 ? static_cast<int32_t>(number)
                                                                                   : -1;
}

// Shows or hides the named element; true only when it changed.
bool spriteScriptElementShow(Sprite& self, const char* elementName, bool show)
{
    const char* wanted = spriteScriptText(elementName);
    const int index = self.findElement(wanted);
    if (index >= 0)
        engineLog().info(show ? "Script call: Show element [%s] for sprite [%s]"
                              : "Script call: Hide element [%s] for sprite [%s]",
                         wanted, self.name());
    else
        engineLog().error(show ? "ELEMENT_SHOW: Can't find element with name [%s] in sprite [%s]"
                               : "ELEMENT_HIDE: Can't find element with name [%s] in sprite [%s]",
                          wanted, self.name());
    if (index < 0 || self.isElementVisibleAt(index) == show)
        return false;
    self.setElementVisible(index, show);
    return true;
}

bool spriteScriptElementVisible(const Sprite& self, const char* elementName)
{
    const char* wanted = spriteScriptText(elementName);
    const int index = self.findElement(wanted);
    if (index < 0)
        return engineLog().error("ELEMENT_VISIBLE: Can't find element with name [%s] in sprite [%s]", wanted,
                                 self.name());
    return self.isElementVisibleAt(index);
}

std::string spriteScriptElementName(const Sprite& self, double number)
{
    const int32_t index = spriteScriptIndex(number);
    const Q7ModelSprite* data = self.data();
    if (!data || index < 0 || static_cast<std::size_t>(index) >= data->elements.size())
        return "NOT LOADED";
    return std::string(data->elements[static_cast<std::size_t>(index)].idText());
}

// The name of the listed model or particle at that position; "none" for a
// position outside the list (a game error) or a handle that no longer resolves.
std::string spriteScriptListedName(const Sprite& self, bool particles, double number)
{
    const IntArray& list = particles ? self.hiddenParticles : self.hiddenObjects;
    const int32_t index = spriteScriptIndex(number);
    if (index < 0 || index >= list.count()) {
        engineLog().gameError(particles ? "Sprite [%s]: Invalid hide particle list index"
                                        : "Sprite [%s]: Invalid hide object list index",
                              self.name());
        return "none";
    }
    const GameObject* object =
        ObjectHandle(static_cast<uint32_t>(list.items[static_cast<std::size_t>(index)])).slot();
    return object ? object->name() : "none";
}

bool spriteScriptObjectVisible(Sprite& self, const char* modelName, bool visible)
{
    const char* wanted = spriteScriptText(modelName);
    const ObjectHandle model = GameCore::instance().findObject(wanted, true);
    if (model.empty())
        return engineLog().gameError("Sprite [%s]: cant change object [%s] visibility", self.name(), wanted);
    Sprite::setListed(visible, self.hiddenObjects, model.index());
    return true;
}

bool spriteScriptParticleVisible(Sprite& self, const char* particleName, bool visible)
{
    const char* wanted = spriteScriptText(particleName);
    const ObjectHandle particle = GameCore::instance().findParticle(wanted, true);
    if (particle.empty())
        return engineLog().gameError("Sprite [%s]: cant change particle [%s] visibility", self.name(), wanted);
    Sprite::setListed(visible, self.hiddenParticles, particle.index());
    return true;
}

} // namespace

void registerSpriteScript(lua_State* state)
{
    // The numbers "hide", "show" and the element switches take are ignored.
    bind::Class<Sprite>(state, "Sprite")
        .method("classof", [](const Sprite&) { return "Sprite"; })
        .method("hide", [](Sprite& self, double) { self.setVisible(false); })
        .method("show", [](Sprite& self, double) { self.setVisible(true); })
        .method("element_hide",
                [](Sprite& self, const char* name, double) { return spriteScriptElementShow(self, name, false); })
        .method("element_show",
                [](Sprite& self, const char* name, double) { return spriteScriptElementShow(self, name, true); })
        .method("element_visible", &spriteScriptElementVisible)
        .method("element_count",
                [](const Sprite& self) {
                    const Q7ModelSprite* data = self.data();
                    return data ? static_cast<int32_t>(data->elements.size()) : 0;
                })
        .method("element_name", &spriteScriptElementName)
        .method("object_count", [](const Sprite& self) { return self.hiddenObjects.count(); })
        .method("object_name", [](const Sprite& self, double index) { return spriteScriptListedName(self, false, index); })
        .method("object_visible", &spriteScriptObjectVisible)
        .method("particle_count", [](const Sprite& self) { return self.hiddenParticles.count(); })
        .method("particle_name",
                [](const Sprite& self, double index) { return spriteScriptListedName(self, true, index); })
        .method("particle_visible", &spriteScriptParticleVisible);
}
