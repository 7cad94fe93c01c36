#pragma once
// The shed south-west of the crate: four walls with a doorway, a door hung in
// it and a chest inside. The scene's visibility areas are the shed's inside
// and the yard around it (four boxes framing the inside), joined by a portal
// in the doorway that is linked to the door: the chest is drawn only while a
// camera in the yard looks through the doorway and the door stands open. Its
// clip "shed_door_swing" swings it open and holds it there; played backwards
// it closes it.

#include <vector>

#include "tools/demodata/DemoData.h"
#include "tools/packwriter/PvsWriter.h"
#include "tools/packwriter/SceneDataWriter.h"

namespace demodata {

inline constexpr const char* ShedWalls = "shed";
inline constexpr const char* ShedDoor = "shed_door";
inline constexpr const char* ShedChest = "shed_chest";
inline constexpr const char* ShedDoorClip = "shed_door_swing";
inline constexpr const char* YardAreaName = "yard";
inline constexpr const char* ShedAreaName = "shed_inside";
inline constexpr const char* ShedPortalName = "shed_doorway";
// The middle of the shed's floor on the ground, the half sizes of its inside
// (the walls stand just outside them) and its doorway in the wall facing +z.
inline constexpr float ShedPlace[3] = {-5.0f, -1.0f, -4.5f};
inline constexpr float ShedInside[3] = {1.2f, 1.1f, 1.0f};
inline constexpr float ShedDoorWidth = 1.0f;
inline constexpr float ShedDoorHeight = 1.8f;
// Seconds the swing takes.
inline constexpr float ShedDoorOpening = 1.0f;

// The walls, the door and the chest.
std::vector<packwriter::ModelPlacementSpec> shedModels();
// The areas "yard" and "shed_inside" and the portal "shed_doorway" between them.
packwriter::PvsSpec shedAreas();
// The three models' ".mh4"/".mx4" and the door's clip.
std::vector<File> shedFiles();

} // namespace demodata
