#pragma once
// The watchman's rounds: the dialog "watch.round" that walks him from his
// post to the east and the west post and back, the two posts, and the quest
// group through which the story's quest decides how many rounds he walks
// (watch.lua plays them).

#include <vector>

#include "tools/demodata/DemoData.h"
#include "tools/packwriter/PoseWriter.h"
#include "tools/packwriter/QuestWriter.h"

namespace demodata {

// The posts of the round, where the dialog's phrases set the watchman down.
inline constexpr const char* WatchEast = "watch_east";
inline constexpr const char* WatchWest = "watch_west";
inline constexpr float WatchEastPlace[3] = {4.5f, -1.0f, -1.5f};
inline constexpr float WatchWestPlace[3] = {0.5f, -1.0f, -2.5f};
// Where the round ends: the watchman's own post.
inline constexpr const char* WatchPost = "watch_post";

// The waypoints "watch_east", "watch_west" and "watch_post".
std::vector<packwriter::PoseSpec> watchWaypoints();
// The story quest's group of the watchman: his action "round" by his mode.
packwriter::QuestGroupSpec watchQuestGroup();
// "watch.dlg".
std::vector<File> watchFiles();

} // namespace demodata
