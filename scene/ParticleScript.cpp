// The script class "Particle" over a particle effect: its visibility and pause,
// a reset of its layers, a move to a waypoint, a link to a model or one of its
// bones, and the hidden-particle lists of its scene's sprites. Every refusal
// is logged and answers false; the particle stays as it was.

#include <cmath>
#include <limits>
#include <string>

#include "core/CoreServices.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/Logger.h"
#include "core/Matrix43.h"
#include "core/Time.h"
#include "scene/Particle.h"
#include "scene/Q7Pose.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "script/bind/Bind.h"

namespace {

// Turns a null string argument into an empty one, so the lookups and the %s fields of the log
// messages below get a valid pointer.
const char* particleScriptText(const char* text)
{
    return text ? text : "";
}

// Places the particle at a waypoint, moved by `distance` along the waypoint's first axis. All
// checks come before setMatrix, so a refused call leaves the placement untouched.
bool particleScriptTeleport(Particle& self, const char* waypoint, double distance)
{
    if (!waypoint || !waypoint[0])
        return engineLog().gameError("Fail teleport particle to empty destination: [%s]->NULL", self.name());
    // NaN, infinite or beyond a float's range.
    if (!(std::fabs(distance) <= std::numeric_limits<float>::max()))
        return engineLog().error("Can't teleport particle [%s] to [%s]: distance is not a number", self.name(),
                                 waypoint);
    // The search matches the name whatever the kind: a pose of another kind
    // (a camera's, say) is no place for a particle.
    const Q7Pose* pose =
        GameCore::instance().findWaypointOfType(static_cast<uint32_t>(Q7PoseType::Point), waypoint, false);
    if (!pose || pose->getType() != Q7PoseType::Point)
        return engineLog().error("Required waypoint with name [%s] to execute TELEPORT for particle object [%s]",
                                 waypoint, self.name());
    // Works on a copy, so the waypoint's own matrix keeps its place. With a translation of (10, 0,
    // 4), a first axis of (0, 0, 1) and a distance of 2.5, the particle lands at (10, 0, 6.5); a
    // negative distance moves it the other way.
    Matrix43 placement = pose->matrix;
    // The narrowing to float relies on the range check above: a double beyond a float's range has
    // no defined conversion.
    placement.translation() += placement.axis(0) * static_cast<float>(distance);
    self.setMatrix(placement);
    return true;
}

bool particleScriptLink(Particle& self, const char* objectName, const char* bone)
{
    const char* parentName = particleScriptText(objectName);
    GameObject* parent = GameCore::instance().findObject(parentName, true).get();
    if (!parent)
        return engineLog().error("Particle [%s] link: Can't find parent object [%s] to link", self.name(), parentName);
    // The identity matrix is the offset handed to the link, so the script adds no displacement of
    // its own.
    if (!self.link.set(parent, particleScriptText(bone), Matrix43::identity()))
        return engineLog().error("Particle [%s] link: Fail link to [%s] bone [%s]", self.name(), parentName,
                                 particleScriptText(bone));
    return true;
}

// The sprite of that name in the particle's own scene, or null.
Sprite* particleScriptSprite(const Particle& self, const char* spriteName)
{
    // A particle without a scene yields null here, the same answer as an unknown sprite; the
    // callers test owningScene() first to log the two cases apart.
    Scene* scene = self.owningScene();
    GameObject* found = scene ? scene->findSprite(particleScriptText(spriteName)).get() : nullptr;
    // The kind is compared before the downcast, because the lookup result is held as a plain
    // GameObject.
    return found && found->kind() == GameObjectKind::Sprite ? static_cast<Sprite*>(found) : nullptr;
}

bool particleScriptHideSprite(Particle& self, const char* spriteName)
{
    if (!self.owningScene())
        return engineLog().error("script_hide_sprite: Particle [%s] is NOT 3d object", self.name());
    Sprite* sprite = particleScriptSprite(self, spriteName);
    if (!sprite)
        return engineLog().error("Can't hide particle  [%s] for sprite [%s]: Sprite NOT found", self.name(),
                                 particleScriptText(spriteName));
    // The list holds handle indices, not pointers. particleScriptShowSprite derives its key the
    // same way, and the two must stay alike or a hidden particle could not be found again.
    const auto listed = static_cast<int32_t>(self.handle().index());
    // Appended only when absent, so two hide calls leave one entry and a single show call, which
    // removes one, undoes both.
    if (sprite->hiddenParticles.indexOf(listed) < 0)
        sprite->hiddenParticles.append(listed);
    engineLog().info("Script call: Hide particle [%s] for sprite [%s]", self.name(), sprite->name());
    return true;
}

bool particleScriptShowSprite(Particle& self, const char* spriteName)
{
    if (!self.owningScene())
        return engineLog().error("script_show_sprite: Particle [%s] is NOT 3d object", self.name());
    Sprite* sprite = particleScriptSprite(self, spriteName);
    if (!sprite)
        return engineLog().error("Can't show particle [%s] for sprite [%s]: Sprite NOT found", self.name(),
                                 particleScriptText(spriteName));
    // A negative position means the particle is not listed for this sprite; nothing is then
    // removed or logged.
    const int32_t at = sprite->hiddenParticles.indexOf(static_cast<int32_t>(self.handle().index()));
    if (at >= 0) {
        sprite->hiddenParticles.removeAt(at);
        engineLog().info("Script call: Show particle [%s] for sprite [%s]", self.name(), sprite->name());
    }
    // Showing a particle that was not hidden also counts as success.
    return true;
}

} // namespace

void registerParticleScript(lua_State* state)
{
    // The strings are the names scripts use. The free functions take the particle as their first
    // parameter, which lets them be bound as methods beside the lambdas.
    bind::Class<Particle>(state, "Particle")
        .method("classof", [](const Particle&) { return "Particle"; })
        .property(
            "visible",
            [](const Particle& self) {
                // Compared with the whole mask, as in Particle::renderLayer: should Live cover
                // several bits, a plain non-zero test would accept just some of them.
                return (self.flags & particleflags::Live) == particleflags::Live;
            },
            [](Particle& self, bool show) { self.setVisible(show, false); })
        .property(
            "pause", [](const Particle& self) { return self.hasFlag(particleflags::Paused); },
            [](Particle& self, bool pause) { self.setPause(pause, false); })
        .method("reset", [](Particle& self) { self.resetLayers(CurrentTime(-1.0)); })
        .method("teleport", &particleScriptTeleport)
        .method("unlink",
                [](Particle& self) {
                    // Clearing is unconditional, so the script gets true whether or not a link was
                    // set.
                    self.link.clear();
                    return true;
                })
        .method("link_object", &particleScriptLink)
        .method("hide_sprite", &particleScriptHideSprite)
        .method("show_sprite", &particleScriptShowSprite);
}
