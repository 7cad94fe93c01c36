#pragma once
// The demo's walking character "hero": a skinned figure of four bones (its
// root carrying the walk's motion, its spine and two feet), its picture, its
// clips "hero_stand", "hero_walk" (whose root motion alone carries it forward,
// with footsteps on both feet), "hero_turn" and "hero_rest", the rules
// choosing between the first three, its tracker map, and the physics models
// of its controller capsule and of the static floor under the scene's ground.

#include <vector>

#include "tools/demodata/DemoData.h"
#include "tools/packwriter/PackWriter.h"

namespace demodata {

// The character's model data, rules and physics model, and its instance in the scene.
inline constexpr const char* HeroName = "hero";
// The clips the rules play.
inline constexpr const char* HeroStandClip = "hero_stand";
inline constexpr const char* HeroWalkClip = "hero_walk";
inline constexpr const char* HeroTurnClip = "hero_turn";
// The bow a figure makes where it comes to rest (the companion's, DemoCompanion.h).
inline constexpr const char* HeroRestClip = "hero_rest";
// Units a second the walk's root motion carries the figure along its facing.
inline constexpr float HeroWalkSpeed = 2.5f;

// "hero.mh4" and "hero.mx4": one element skinned to the four bones.
packwriter::Bytes heroHeader();
packwriter::Bytes heroData();
// "hero_skin.jpg": the figure's picture, a packed JPEG; "hero_skin-n2.dds"
// its normal map, which its lit material looks for beside it.
packwriter::Bytes heroSkin();
packwriter::Bytes heroSkinNormals();
// The four clips (".ani4") and the walk's footsteps (".events").
packwriter::Bytes heroStand();
packwriter::Bytes heroWalk();
packwriter::Bytes heroWalkEvents();
packwriter::Bytes heroTurn();
packwriter::Bytes heroRest();
// "hero.amap": the figure's tracker map.
packwriter::Bytes heroTrackerMap();
// "hero.adb": standing still plays "hero_stand", walking or running
// "hero_walk", turning on the spot "hero_turn".
packwriter::Bytes heroRules();
// "hero&boat.adb", his rules while he rides the boat: standing while it
// lies still, "hero_turn" while it moves or turns.
packwriter::Bytes heroRidingRules();
// "hero.fh4" and "hero.fx4": the controller capsule, 1.2 high with a radius of 0.3.
packwriter::Bytes heroPhysicsHeader();
packwriter::Bytes heroPhysicsData();
// "ground.fh4" and "ground.fx4": the static floor whose top is the ground's surface.
packwriter::Bytes floorPhysicsHeader();
packwriter::Bytes floorPhysicsData();

} // namespace demodata
