/*
 * Turns a pair of GLSL sources into one linked program and owns its GL name. build compiles the
 * vertex stage, then the fragment stage, and links them; the first step that fails ends it, and
 * that step's log goes into the caller's string. The name is stored only after a successful link,
 * so 0 means there is no program, and release, the moves and the destructor all rely on that.
 */
#include "platform/gfx/gl/GlShader.h"

#include <utility>

namespace platform::gfx::gl {

namespace {

std::string shaderLog(GLuint shader)
{
    GLint length = 0;
    // GL counts the terminating null in this length and reports 0 when there is no log.
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        glGetShaderInfoLog(shader, length, nullptr, text.data());
    return text;
}

std::string programLog(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        glGetProgramInfoLog(program, length, nullptr, text.data());
    return text;
}

// A compiled stage, or 0 with the compiler's text in `error`.
GLuint compile(GLenum stage, std::string_view source, std::string& error)
{
    const GLuint shader = glCreateShader(stage);
    const GLchar* text = source.data();
    const auto length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE)
        return shader;
    // The stage prefix keeps the message non-empty even when the driver gives no log; createShader
    // takes an empty string as success.
    error = (stage == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") + shaderLog(shader);
    glDeleteShader(shader);
    return 0;
}

} // namespace

GlProgram::~GlProgram()
{
    release();
}

GlProgram::GlProgram(GlProgram&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

GlProgram& GlProgram::operator=(GlProgram&& other) noexcept
{
    if (this != &other) {
        release();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void GlProgram::release()
{
    if (id_ != 0)
        glDeleteProgram(id_);
    id_ = 0;
}

bool GlProgram::build(std::string_view vertexSource, std::string_view fragmentSource, std::string& error)
{
    // The old program goes first, so a failed build leaves the object with id 0 and not with its
    // former program.
    release();
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource, error);
    if (vertex == 0)
        return false;
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource, error);
    if (fragment == 0) {
        glDeleteShader(vertex);
        return false;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Deleting an attached shader only marks it; GL frees it when the program goes, so neither
    // path below has to deal with the stages again.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        error = "link: " + programLog(program);
        glDeleteProgram(program);
        return false;
    }
    id_ = program;
    return true;
}

} // namespace platform::gfx::gl
