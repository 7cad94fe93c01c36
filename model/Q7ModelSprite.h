#pragma once
// Sprite data: model data of kind 1 whose body is the list of picture elements,
// each a named texture placed at a rectangle and depth of the picture. The body
// is stored in the data part of the model file only.

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/Q7Model.h"

class XmlNode;

struct SpriteElement {
    static constexpr int NameSize = 128;
    static constexpr uint32_t Animated = 0x1;
    static constexpr uint32_t HasAlpha = 0x2;
    // The fewest bytes a stored element takes: two empty names and the fields.
    static constexpr int MinStoredSize = 2 + 2 + 4 * 2 + 4 + 4;

    // The id up to its terminator; the sprite looks elements up by it.
    std::string_view idText() const;
    std::string_view textureName() const;

    char id[NameSize] = {};
    char texture[NameSize] = {};
    int16_t x = 0;
    int16_t y = 0;
    int16_t dx = 0;
    int16_t dy = 0;
    float depth = 0.0f;
    uint32_t flags = 0;
};

class Q7ModelSprite : public Q7Model {
public:
    static constexpr uint32_t Kind = 1;

    uint32_t kind() const override { return Kind; }
    void releaseData(const char*) override { elements.clear(); }
    // The element list, in the data part only. A cut body, a name over 127
    // characters or a count the bytes left cannot hold fails the read (logged)
    // and keeps no element.
    int readBody(DataStream& stream, bool body) override;
    int writeBody(DataStream& stream, bool body) const override;

    // The element "elements" under `parent`: the count and one "sprite" per element.
    void writeXml(XmlNode& parent) const;

    std::vector<SpriteElement> elements;
};
