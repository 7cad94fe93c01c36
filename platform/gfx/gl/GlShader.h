#pragma once
// Compiling and linking GLSL programs for the OpenGL backend.

#include <string>
#include <string_view>

#include <epoxy/gl.h>

#include "platform/gfx/gl/ShaderTranslator.h"

namespace platform::gfx::gl {

// A linked program, deleted with the object; the GL context must be current.
class GlProgram {
public:
    GlProgram() = default;
    ~GlProgram();
    GlProgram(GlProgram&& other) noexcept;
    GlProgram& operator=(GlProgram&& other) noexcept;
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    // Compiles both stages and links them; false with the compiler's or linker's text in `error`.
    bool build(std::string_view vertexSource, std::string_view fragmentSource, std::string& error);

    GLuint id() const { return id_; }

private:
    void release();

    GLuint id_ = 0;
};

// Why a translated stage does not build (the compiler's or linker's text), with
// the default state appended and a plain other half; empty when it builds.
std::string stageBuildError(const ShaderTranslation& shader);

} // namespace platform::gfx::gl
