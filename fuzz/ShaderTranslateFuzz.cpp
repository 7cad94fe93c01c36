// Shader code translated to GLSL as the OpenGL device does at creation: any
// input either translates, and its stages' sources can be made with every
// appended state, or is refused with a reason; never a read past the code.

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/gfx/gl/ShaderTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    namespace gl = platform::gfx::gl;
    // The exact tokens: a copy the size of the input, so a read past it is caught.
    std::vector<uint32_t> code(size / 4);
    if (!code.empty())
        std::memcpy(code.data(), data, code.size() * 4);
    std::string reason;
    const auto translation = gl::translateShader(code, reason);
    if (translation) {
        const std::string source = translation->vertex
                                       ? gl::vertexStageSource(*translation, (size & 1u) != 0)
                                       : gl::pixelStageSource(*translation, gl::FogInput::Exp2,
                                                              platform::gfx::CmpFunc::GREATER);
        fuzzsupport::require(source.find("void main()") != std::string::npos, "a translation has its main()");
    } else {
        fuzzsupport::require(!reason.empty(), "a refusal gives its reason");
    }
    fuzzsupport::endInput();
    return 0;
}
