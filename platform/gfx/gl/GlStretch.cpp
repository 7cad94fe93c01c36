/*
 * Copies a rectangle between framebuffers in two steps: an unscaled blit into a scratch texture,
 * then a four-vertex strip that samples the scratch texture into the destination. prepare builds
 * the program and GL objects on the first call, and sizeScratch fits the texture to the source. In
 * between, a SavedState object records the caller's GL state and its destructor puts it back, so
 * it has to be created before the first state change.
 */
#include "platform/gfx/gl/GlStretch.h"

#include <algorithm>
#include <string>

#include <SDL.h>

namespace platform::gfx::gl {

namespace {

// A strip of four corners spans the destination rectangle; each corner reads
// the matching corner of the source.
constexpr const char* kVertexSource = R"(#version 330 core
uniform vec4 uDest;
uniform vec4 uSource;
out vec2 vTexCoord;
void main()
{
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    gl_Position = vec4(mix(uDest.xy, uDest.zw, corner), 0.0, 1.0);
    vTexCoord = mix(uSource.xy, uSource.zw, corner);
}
)";

// uImage is never set, and a sampler uniform starts at 0, so the program reads texture unit 0. A
// single-channel scratch texture delivers its value in red, which is also the channel a
// single-channel destination stores.
constexpr const char* kFragmentSource = R"(#version 330 core
uniform sampler2D uImage;
in vec2 vTexCoord;
out vec4 fragColor;
void main()
{
    fragColor = texture(uImage, vTexCoord);
}
)";

// The GL state a stretch changes, read before and put back after.
class SavedState {
public:
    // Besides reading the state, this leaves texture unit 0 active, and the rest of the stretch
    // depends on that.
    SavedState()
    {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
        // The caller's unit is read before this switch. The texture and sampler queries below
        // answer for the active unit, so they have to come after it.
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler_);
        glGetIntegerv(GL_VIEWPORT, viewport_.data());
        glGetIntegerv(GL_COLOR_WRITEMASK, colorMask_.data());
        glGetIntegerv(GL_POLYGON_MODE, polygonMode_.data());
        glGetIntegerv(GL_CLIP_ORIGIN, &clipOrigin_);
        glGetIntegerv(GL_CLIP_DEPTH_MODE, &clipDepth_);
        for (std::size_t i = 0; i < kCapabilities.size(); ++i)
            enabled_[i] = glIsEnabled(kCapabilities[i]);
    }

    // Runs with texture unit 0 still active: the 2D texture has to be bound back there before the
    // caller's own unit is made active again.
    ~SavedState()
    {
        for (std::size_t i = 0; i < kCapabilities.size(); ++i)
            if (enabled_[i])
                glEnable(kCapabilities[i]);
            else
                glDisable(kCapabilities[i]);
        glClipControl(static_cast<GLenum>(clipOrigin_), static_cast<GLenum>(clipDepth_));
        // The query fills two values, but a core profile has one mode for both faces, so the first
        // is enough.
        glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode_[0]));
        glColorMask(colorMask_[0] != 0, colorMask_[1] != 0, colorMask_[2] != 0, colorMask_[3] != 0);
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        glBindSampler(0, static_cast<GLuint>(sampler_));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
        glActiveTexture(static_cast<GLenum>(activeTexture_));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
        glBindVertexArray(static_cast<GLuint>(vertexArray_));
        glUseProgram(static_cast<GLuint>(program_));
    }

    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

    // Lets the stretch return to the caller's framebuffer midway, after the blit into the scratch
    // texture.
    GLuint drawFramebuffer() const { return static_cast<GLuint>(drawFramebuffer_); }

    // What a copy must not go through: tests, blending and culling, a clip
    // distance the program does not write, and the discard of every fragment.
    static constexpr std::array<GLenum, 9> kCapabilities{GL_SCISSOR_TEST,
                                                         GL_BLEND,
                                                         GL_DEPTH_TEST,
                                                         GL_STENCIL_TEST,
                                                         GL_CULL_FACE,
                                                         GL_CLIP_DISTANCE0,
                                                         GL_COLOR_LOGIC_OP,
                                                         GL_RASTERIZER_DISCARD,
                                                         GL_SAMPLE_ALPHA_TO_COVERAGE};

private:
    // Kept as GLint because glGetIntegerv writes that type; the destructor converts them back to
    // names and enums.
    GLint program_ = 0, vertexArray_ = 0, drawFramebuffer_ = 0, activeTexture_ = 0, texture_ = 0, sampler_ = 0;
    std::array<GLint, 4> viewport_{}, colorMask_{};
    std::array<GLint, 2> polygonMode_{};
    GLint clipOrigin_ = 0, clipDepth_ = 0;
    // One flag for each entry of kCapabilities, at the same index, so a capability added to that
    // list is also saved and restored.
    std::array<GLboolean, kCapabilities.size()> enabled_{};
};

} // namespace

// The GL context must be current here, also for program_, which deletes itself after this body.
GlStretcher::~GlStretcher()
{
    if (scratch_ != 0)
        glDeleteTextures(1, &scratch_);
    if (framebuffer_ != 0)
        glDeleteFramebuffers(1, &framebuffer_);
    if (vertexArray_ != 0)
        glDeleteVertexArrays(1, &vertexArray_);
}

// Does its work once. A program that exists means everything else exists too, because the objects
// are made right after a successful build.
bool GlStretcher::prepare()
{
    if (program_.id() != 0)
        return true;
    // A failed build is remembered, so later calls return at once instead of compiling the same
    // sources again.
    if (failed_)
        return false;
    std::string error;
    if (!program_.build(kVertexSource, kFragmentSource, error)) {
        failed_ = true;
        // The compiler's text stays readable through SDL's error.
        SDL_SetError("%s", error.c_str());
        return false;
    }
    destLocation_ = glGetUniformLocation(program_.id(), "uDest");
    sourceLocation_ = glGetUniformLocation(program_.id(), "uSource");
    // It has no attributes, as the vertex shader works from gl_VertexID alone, but a core profile
    // refuses to draw without a vertex array bound.
    glGenVertexArrays(1, &vertexArray_);
    glGenFramebuffers(1, &framebuffer_);
    glGenTextures(1, &scratch_);
    return true;
}

void GlStretcher::sizeScratch(GLsizei width, GLsizei height, GLenum internalFormat)
{
    // Bound even when the size already fits, because the caller goes on to set filters on this
    // texture and sample it.
    glBindTexture(GL_TEXTURE_2D, scratch_);
    // The size must match exactly and not merely be large enough: the texture coordinates from 0
    // to 1 are meant to span the source rectangle.
    if (width == scratchWidth_ && height == scratchHeight_ && internalFormat == scratchFormat_)
        return;
    // The layer's own storage for its targets, so that the copy moves bytes as they are.
    if (internalFormat == GL_R8)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Without clamping, linear filtering at the border would mix in texels from the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scratch_, 0);
    scratchWidth_ = width;
    scratchHeight_ = height;
    scratchFormat_ = internalFormat;
}

bool GlStretcher::stretch(const std::array<GLint, 4>& source, const std::array<GLint, 4>& dest, GLsizei destWidth,
                          GLsizei destHeight, bool alphaOnly, bool linear, bool windowSource)
{
    if (!prepare())
        return false;
    // Created after prepare, which changes no bindings, and before sizeScratch, which does. It
    // restores the state when the function returns.
    const SavedState saved;
    // The blit uses ordered edges; a reversed direction survives only in the texture coordinates
    // below. A source from x 200 to x 40 gives left 40 and width 160, and its corners get u 1 and
    // u 0, which mirrors the image.
    const GLint left = std::min(source[0], source[2]), right = std::max(source[0], source[2]);
    const GLint bottom = std::min(source[1], source[3]), top = std::max(source[1], source[3]);
    // Both must be above zero, since the coordinates below are divided by them.
    const GLsizei width = right - left, height = top - bottom;
    sizeScratch(width, height, alphaOnly ? GL_R8 : GL_RGBA);

    // The source rectangle, unscaled, into the scratch texture. A window's
    // rows are turned over on the way: drivers that keep them from the top (as
    // Mesa does) then copy memory as it is instead of running a blit program.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glBlitFramebuffer(left, bottom, right, top, 0, windowSource ? height : 0, width, windowSource ? 0 : height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The draw has to go to the caller's framebuffer; staying on the scratch one would sample the
    // texture being written.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, saved.drawFramebuffer());

    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // A bound sampler object overrides the texture's own parameters, so the filter just set would
    // have no effect.
    glBindSampler(0, 0);
    for (const GLenum capability : SavedState::kCapabilities)
        glDisable(capability);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // The formulas below put row 0 at clip y -1. An upper-left origin, such as the device uses for
    // texture targets, would turn the image over.
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glViewport(0, 0, destWidth, destHeight);
    glUseProgram(program_.id());
    glBindVertexArray(vertexArray_);
    // Destination corners in clip space, and where each source corner lies in the scratch texture.
    const auto clipX = [destWidth](GLint column) {
        return 2.0f * static_cast<float>(column) / static_cast<float>(destWidth) - 1.0f;
    };
    const auto clipY = [destHeight](GLint row) {
        return 2.0f * static_cast<float>(row) / static_cast<float>(destHeight) - 1.0f;
    };
    glUniform4f(destLocation_, clipX(dest[0]), clipY(dest[1]), clipX(dest[2]), clipY(dest[3]));
    const auto scratchU = [left, width](GLint column) {
        return static_cast<float>(column - left) / static_cast<float>(width);
    };
    // A window source was turned over by the blit, so its top row lies at v 0. With bottom 100 and
    // top 300, row 300 gives 0 and row 100 gives 1; for other sources it is the reverse.
    const auto scratchV = [bottom, top, height, windowSource](GLint row) {
        return static_cast<float>(windowSource ? top - row : row - bottom) / static_cast<float>(height);
    };
    glUniform4f(sourceLocation_, scratchU(source[0]), scratchV(source[1]), scratchU(source[2]), scratchV(source[3]));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return true;
}

} // namespace platform::gfx::gl
