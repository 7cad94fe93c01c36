#pragma once
// What nearly every engine file needs of the running game: the log, the path
// table, the configuration, the clocks, the object table and the debug switches,
// with the flag words and camera modes the frame tells apart. The game defines
// the accessors; this header names no subsystem, so including it rebuilds nothing
// when a core changes.

#include <cstdint>

class ClockSet;
class IniFile;
class Logger;
class ObjectRepository;
class PathTable;

// The engine's one log.
Logger& engineLog();
PathTable& enginePaths();
// The configuration: game.ini with user.ini over it.
IniFile& engineConfig();
ClockSet& engineClocks();
ObjectRepository& engineObjects();
// The debug switches of section "debug": bits of debugflags.
uint32_t engineDebugFlags();

// Bits of the debug switches.
namespace debugflags {
constexpr uint32_t ResourceLog = 1u << 0;
constexpr uint32_t ScriptCallLog = 1u << 1;
constexpr uint32_t QuestLog = 1u << 2;
constexpr uint32_t EnableScriptMsg = 1u << 3;
constexpr uint32_t CharacterAnimatorLog = 1u << 4;
constexpr uint32_t CameraLog = 1u << 7;
constexpr uint32_t SoundLog = 1u << 11;
constexpr uint32_t EnableScriptLogMsg = 1u << 16;
} // namespace debugflags

// Bits of the game's state flag word.
namespace stateflags {
constexpr uint32_t Paused = 1u << 2;
constexpr uint32_t CameraStackActive = 1u << 4;
// Set while the current camera shows the 2D screen sprite.
constexpr uint32_t View2d = 1u << 6;
} // namespace stateflags

// The camera modes the engine tells apart.
namespace cameramode {
constexpr int32_t Game = 1;
constexpr int32_t Stillframe = 6;
constexpr int32_t Editor = 7;
constexpr int32_t Mode2d = 9;
constexpr int32_t Mode3d = 10;
constexpr int32_t Player = 11;
} // namespace cameramode

// The camera mode in force: Player while a camera stack runs.
constexpr int32_t effectiveCameraMode(int32_t cameraMode, uint32_t stateFlags)
{
    return (stateFlags & stateflags::CameraStackActive) ? cameramode::Player : cameraMode;
}
