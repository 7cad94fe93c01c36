#pragma once
// The estimated class of a graphics adapter from its description: 0 low,
// 1 medium, 2 high. A low class (or a SiS adapter) forces the fixed pipeline.

#include <string_view>

#include "render/VideoTypes.h"

namespace adapterclass {
constexpr int Low = 0;
constexpr int Medium = 1;
constexpr int High = 2;
} // namespace adapterclass

// The value of the first run of at least `digits` decimal digits when it has
// exactly that many digits, else 0. Shorter runs before it are skipped.
int modelNumber(std::string_view text, int digits);

// The class by the description's vendor words and model number; may set the
// flags fixedPipeline and lowMemoryByName. The name rules describe adapters of
// the shader-model-2 generation; `currentGeneration` marks an adapter that the
// graphics layer knows to be of a later one, which is never classed by them.
int classifyAdapterDescription(std::string_view description, bool currentGeneration, AdapterFlags& flags);
