// The floor the game's start-up is measured against (bench/startup.sh): SDL2
// alone opens a 1024 x 768 window with an OpenGL 3.3 core context, clears it
// once, swaps and exits. The two GL calls come through SDL, so nothing but
// SDL2 is linked.

#include <SDL.h>

namespace {

using ClearColorCall = void (*)(float, float, float, float);
using ClearCall = void (*)(unsigned);
constexpr unsigned ColorBufferBit = 0x4000;

}  // namespace

int main(int, char**)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        SDL_Log("SDL_Init: %s", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1024, 768,
                                          SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        SDL_Log("no OpenGL 3.3 window: %s", SDL_GetError());
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
        return 1;
    }
    auto clearColor = reinterpret_cast<ClearColorCall>(SDL_GL_GetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<ClearCall>(SDL_GL_GetProcAddress("glClear"));
    if (clearColor && clear) {
        clearColor(0.0f, 0.0f, 0.0f, 1.0f);
        clear(ColorBufferBit);
    }
    SDL_GL_SwapWindow(window);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return clearColor && clear ? 0 : 1;
}
