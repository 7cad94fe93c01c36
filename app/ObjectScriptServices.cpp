/*
 * Answers what a model's scripts ask of the game through three callbacks: one edits a sprite's
 * list of hidden objects, two test where the model stands against the path grid and the view
 * volume. Those two look up the game's current scene at each call and so follow a scene change,
 * while the sprite is sought in the model's own scene. Without a scene each gives its negative
 * answer.
 */
#include "app/ObjectScriptServices.h"

#include "character/GridCellMap.h"
#include "character/Q7ModelGrid.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "model/Model.h"
#include "scene/Scene.h"
#include "scene/Sprite.h"
#include "script/Intersection.h"

namespace {

// The model's position, the translation of its world matrix.
Vector objectPosition(Model& model)
{
    Matrix43 world;
    model.worldMatrix(world);
    return world.translation();
}

// Returns -1 when the name finds no sprite, 1 when the list changed and 0 when it already was as
// asked. Hiding twice keeps a single entry, so one call with `hide` false undoes it.
int hideObjectForSprite(Model& model, const char* spriteName, bool hide)
{
    auto* scene = dynamic_cast<Scene*>(model.scene());
    GameObject* found = scene ? scene->findSprite(spriteName).get() : nullptr;
    if (!found || found->kind() != GameObjectKind::Sprite)
        return -1;
    IntArray& hidden = static_cast<Sprite*>(found)->hiddenObjects;
    const auto word = static_cast<int32_t>(model.handle().value());
    const int32_t place = hidden.indexOf(word);
    if (hide) {
        if (place >= 0)
            return 0;
        hidden.append(word);
        return 1;
    }
    if (place < 0)
        return 0;
    hidden.removeAt(place);
    return 1;
}

bool objectOnPathGrid(GameCore& game, Model& model)
{
    Scene* scene = game.currentScene();
    const GridCellMap* map = scene ? findGridCellMap(scene->getGridData(), false) : nullptr;
    if (!map)
        return engineLog().error("Can't find grid [%s]", model.dataSlot() ? model.dataSlot()->entry.name : "");
    Vector raised = objectPosition(model);
    // The lift lets a model sunk up to 0.5 below the cell's centre still count: at y 3.0 over a
    // centre at 3.2, `above` is 0.3 and the test holds. From 1.5 above the centre it fails.
    raised.y += 0.5f;
    Vector centre;
    if (!map->cellPosition(map->findCell(raised, false, 0.0f), centre))
        return false;
    const float above = raised.y - centre.y;
    return above >= 0.0f && above < 2.0f;
}

bool objectInCameraArea(GameCore& game, Model& model)
{
    Scene* scene = game.currentScene();
    const Intersection* volume = scene ? scene->currentViewVolume() : nullptr;
    if (!volume)
        return false;
    // A sphere of radius zero tests the model's position alone; its size and rotation play no
    // part.
    IntersectionSphere point;
    Matrix43 placed = Matrix43::identity();
    placed.translation() = objectPosition(model);
    point.setTransformRadius(placed, 0.0f);
    return volume->test(point);
}

} // namespace

std::unique_ptr<ObjectScriptServices> makeObjectScriptServices(GameCore& game)
{
    auto services = std::make_unique<ObjectScriptServices>();
    services->hideForSprite = hideObjectForSprite;
    // The lambdas keep a reference to the game, which must outlive the returned services.
    services->isOnPathGrid = [&game](Model& model) { return objectOnPathGrid(game, model); };
    services->isInCameraArea = [&game](Model& model) { return objectInCameraArea(game, model); };
    return services;
}
