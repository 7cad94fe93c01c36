#pragma once
// Pre-transformed screen vertices for the GL device tests: the vertex, its
// declaration and a rectangle of two triangles in strip order.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/gfx/Types.h"

namespace gltest {

struct ScreenVertex {
    float x, y, z, rhw;
    std::uint32_t color;
    float u, v;
};

inline const std::vector<platform::gfx::VertexElement>& screenElements()
{
    namespace gfx = platform::gfx;
    static const std::vector<gfx::VertexElement> elements = {
        {0, 0, gfx::DeclType::FLOAT4, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::POSITIONT, 0},
        {0, 16, gfx::DeclType::D3DCOLOR, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::COLOR, 0},
        {0, 20, gfx::DeclType::FLOAT2, gfx::DeclMethod::DEFAULT, gfx::DeclUsage::TEXCOORD, 0},
        gfx::kDeclEnd,
    };
    return elements;
}

// A screen rectangle in `color`, its texture coordinates running from 0 to
// `uvScale` across it.
inline std::array<ScreenVertex, 4> screenQuad(float left, float top, float right, float bottom, std::uint32_t color,
                                              float uvScale = 1.0f)
{
    return {{
        {left, top, 0.5f, 1.0f, color, 0.0f, 0.0f},
        {right, top, 0.5f, 1.0f, color, uvScale, 0.0f},
        {left, bottom, 0.5f, 1.0f, color, 0.0f, uvScale},
        {right, bottom, 0.5f, 1.0f, color, uvScale, uvScale},
    }};
}

} // namespace gltest
