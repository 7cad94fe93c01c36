#pragma once
// Sprite data files (".sprite") written from plain values for fixtures: the model
// header (magic, kind 1, header value, bounds) and the element list. Overrides
// let a test write damaged files: another model kind, a count that does not
// match the elements, names longer than the engine takes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/packwriter/MaterialWriter.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/PackWriter.h"

namespace packwriter {

constexpr uint32_t SpriteKind = 1;

struct SpriteElementRecord {
    std::string id;
    std::string texture;
    int16_t x = 0;
    int16_t y = 0;
    int16_t dx = 0;
    int16_t dy = 0;
    float depth = 0.0f;
    uint32_t flags = 0; // 0x1 animated, 0x2 has alpha
};

struct SpriteRecord {
    uint32_t magic = ModelMagic;
    uint32_t kind = SpriteKind;
    uint32_t headerValue = 0;
    std::array<float, 12> bounds{};
    std::vector<SpriteElementRecord> elements;
    std::optional<uint32_t> elementCount;
};

// A sprite's saved record: its name, the handles kept out of its view, the
// matrix and its inverse, its flags and one state per element.
struct SpriteElementSave {
    uint32_t flags = 0; // 0x1 shown, 0x2 registered, 0x4 displayed
    int32_t index = 0;
    std::optional<TextureRecord> texture;
};

struct SpriteSave {
    std::string name;
    std::vector<int32_t> hiddenObjects;
    std::vector<int32_t> hiddenParticles;
    Matrix12 matrix = identityMatrix();
    Matrix12 inverse = identityMatrix();
    uint32_t flags = 0; // 0x2 shown, 0x2000 pushed
    std::vector<SpriteElementSave> elements;
    std::optional<uint32_t> elementCount;
};

// One element as stored: id and texture as u16 length and bytes, the rectangle,
// depth and flags.
Bytes spriteElementRecord(const SpriteElementRecord& element);
// The whole ".sprite" file.
Bytes spriteFile(const SpriteRecord& sprite);
Bytes spriteSave(const SpriteSave& sprite);

} // namespace packwriter
