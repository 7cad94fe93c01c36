#pragma once
// The demo scene's banner: a cloth hung by its top edge from a post west of
// the hero's start. It is made standing out level from the post's top, as in
// a wind, and falls and swings under its weight as the scene begins.

#include <vector>

#include "tools/demodata/DemoData.h"
#include "tools/packwriter/SceneDataWriter.h"

namespace demodata {

inline constexpr const char* BannerName = "banner";
// The cloth's element and rigit.
inline constexpr const char* BannerCloth = "flag";
inline constexpr float BannerPlace[3] = {-5.5f, -1.0f, 4.5f};

// The banner placed in the scene.
std::vector<packwriter::ModelPlacementSpec> bannerModels();
// "banner.mh4"/".mx4" (the post and the cloth's element), "banner.fh4"/".fx4"
// (the cloth) and its picture.
std::vector<File> bannerFiles();

} // namespace demodata
