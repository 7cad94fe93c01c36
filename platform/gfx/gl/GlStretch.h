#pragma once
// Scaled copies between framebuffers drawn as a textured quad. A scaled
// glBlitFramebuffer makes some drivers (Mesa's llvmpipe) build an internal blit
// program at every start; this program of our own comes from the driver's
// shader cache, and the copy into its scratch texture is unscaled.

#include <array>

#include <epoxy/gl.h>

#include "platform/gfx/gl/GlShader.h"

namespace platform::gfx::gl {

class GlStretcher {
public:
    GlStretcher() = default;
    ~GlStretcher();
    GlStretcher(const GlStretcher&) = delete;
    GlStretcher& operator=(const GlStretcher&) = delete;

    // Copies rectangle `source` (x0, y0, x1, y1) of the bound read framebuffer
    // into `dest` of the bound draw framebuffer, of `destWidth` x `destHeight`,
    // mapping corners as glBlitFramebuffer does (either rectangle may run
    // backwards). Only the colour is copied, channel to channel; an alpha-only
    // pair copies its one stored channel. `windowSource`: the source is the
    // window's colour buffer, whose rows the driver may store from the top.
    // Every GL state it changes is put back. False, with nothing drawn, when
    // its program does not build.
    bool stretch(const std::array<GLint, 4>& source, const std::array<GLint, 4>& dest, GLsizei destWidth,
                 GLsizei destHeight, bool alphaOnly, bool linear, bool windowSource);

private:
    bool prepare();
    // The scratch texture at the size and format of the next source rectangle.
    void sizeScratch(GLsizei width, GLsizei height, GLenum internalFormat);

    GlProgram program_;
    bool failed_ = false;
    GLint destLocation_ = -1, sourceLocation_ = -1;
    GLuint vertexArray_ = 0;
    GLuint framebuffer_ = 0;
    GLuint scratch_ = 0;
    GLsizei scratchWidth_ = 0, scratchHeight_ = 0;
    GLenum scratchFormat_ = 0;
};

} // namespace platform::gfx::gl
