// SDL scancodes (USB usage numbers) to DirectInput scan codes (PC set 1).

#include "platform/input/Input.h"

#include <SDL.h>

#include <utility>

namespace platform::input {

namespace {

// SDL scancodes name physical positions, so the user's keyboard layout plays no part here. The
// order of the pairs is free, as the table is filled by index. NONUSHASH shares Backslash with the
// US key, so the two cannot be told apart afterwards, while NONUSBACKSLASH has its own code,
// Oem102.
constexpr std::pair<SDL_Scancode, std::uint8_t> ScanCodePairs[] = {
    {SDL_SCANCODE_ESCAPE, dik::Escape},
    {SDL_SCANCODE_1, dik::Key1}, {SDL_SCANCODE_2, dik::Key2}, {SDL_SCANCODE_3, dik::Key3},
    {SDL_SCANCODE_4, dik::Key4}, {SDL_SCANCODE_5, dik::Key5}, {SDL_SCANCODE_6, dik::Key6},
    {SDL_SCANCODE_7, dik::Key7}, {SDL_SCANCODE_8, dik::Key8}, {SDL_SCANCODE_9, dik::Key9},
    {SDL_SCANCODE_0, dik::Key0},
    {SDL_SCANCODE_MINUS, dik::Minus}, {SDL_SCANCODE_EQUALS, dik::Equals},
    {SDL_SCANCODE_BACKSPACE, dik::Back}, {SDL_SCANCODE_TAB, dik::Tab},
    {SDL_SCANCODE_Q, dik::Q}, {SDL_SCANCODE_W, dik::W}, {SDL_SCANCODE_E, dik::E}, {SDL_SCANCODE_R, dik::R},
    {SDL_SCANCODE_T, dik::T}, {SDL_SCANCODE_Y, dik::Y}, {SDL_SCANCODE_U, dik::U}, {SDL_SCANCODE_I, dik::I},
    {SDL_SCANCODE_O, dik::O}, {SDL_SCANCODE_P, dik::P},
    {SDL_SCANCODE_LEFTBRACKET, dik::LBracket}, {SDL_SCANCODE_RIGHTBRACKET, dik::RBracket},
    {SDL_SCANCODE_RETURN, dik::Return}, {SDL_SCANCODE_LCTRL, dik::LControl},
    {SDL_SCANCODE_A, dik::A}, {SDL_SCANCODE_S, dik::S}, {SDL_SCANCODE_D, dik::D}, {SDL_SCANCODE_F, dik::F},
    {SDL_SCANCODE_G, dik::G}, {SDL_SCANCODE_H, dik::H}, {SDL_SCANCODE_J, dik::J}, {SDL_SCANCODE_K, dik::K},
    {SDL_SCANCODE_L, dik::L},
    {SDL_SCANCODE_SEMICOLON, dik::Semicolon}, {SDL_SCANCODE_APOSTROPHE, dik::Apostrophe},
    {SDL_SCANCODE_GRAVE, dik::Grave}, {SDL_SCANCODE_LSHIFT, dik::LShift},
    {SDL_SCANCODE_BACKSLASH, dik::Backslash}, {SDL_SCANCODE_NONUSHASH, dik::Backslash},
    {SDL_SCANCODE_Z, dik::Z}, {SDL_SCANCODE_X, dik::X}, {SDL_SCANCODE_C, dik::C}, {SDL_SCANCODE_V, dik::V},
    {SDL_SCANCODE_B, dik::B}, {SDL_SCANCODE_N, dik::N}, {SDL_SCANCODE_M, dik::M},
    {SDL_SCANCODE_COMMA, dik::Comma}, {SDL_SCANCODE_PERIOD, dik::Period}, {SDL_SCANCODE_SLASH, dik::Slash},
    {SDL_SCANCODE_RSHIFT, dik::RShift}, {SDL_SCANCODE_KP_MULTIPLY, dik::Multiply},
    {SDL_SCANCODE_LALT, dik::LMenu}, {SDL_SCANCODE_SPACE, dik::Space}, {SDL_SCANCODE_CAPSLOCK, dik::Capital},
    {SDL_SCANCODE_F1, dik::F1}, {SDL_SCANCODE_F2, dik::F2}, {SDL_SCANCODE_F3, dik::F3},
    {SDL_SCANCODE_F4, dik::F4}, {SDL_SCANCODE_F5, dik::F5}, {SDL_SCANCODE_F6, dik::F6},
    {SDL_SCANCODE_F7, dik::F7}, {SDL_SCANCODE_F8, dik::F8}, {SDL_SCANCODE_F9, dik::F9},
    {SDL_SCANCODE_F10, dik::F10}, {SDL_SCANCODE_F11, dik::F11}, {SDL_SCANCODE_F12, dik::F12},
    {SDL_SCANCODE_NUMLOCKCLEAR, dik::NumLock}, {SDL_SCANCODE_SCROLLLOCK, dik::Scroll},
    {SDL_SCANCODE_KP_7, dik::Numpad7}, {SDL_SCANCODE_KP_8, dik::Numpad8}, {SDL_SCANCODE_KP_9, dik::Numpad9},
    {SDL_SCANCODE_KP_MINUS, dik::Subtract},
    {SDL_SCANCODE_KP_4, dik::Numpad4}, {SDL_SCANCODE_KP_5, dik::Numpad5}, {SDL_SCANCODE_KP_6, dik::Numpad6},
    {SDL_SCANCODE_KP_PLUS, dik::Add},
    {SDL_SCANCODE_KP_1, dik::Numpad1}, {SDL_SCANCODE_KP_2, dik::Numpad2}, {SDL_SCANCODE_KP_3, dik::Numpad3},
    {SDL_SCANCODE_KP_0, dik::Numpad0}, {SDL_SCANCODE_KP_PERIOD, dik::Decimal},
    {SDL_SCANCODE_NONUSBACKSLASH, dik::Oem102},
    {SDL_SCANCODE_KP_ENTER, dik::NumpadEnter}, {SDL_SCANCODE_RCTRL, dik::RControl},
    {SDL_SCANCODE_KP_DIVIDE, dik::Divide}, {SDL_SCANCODE_PRINTSCREEN, dik::SysRq},
    {SDL_SCANCODE_RALT, dik::RMenu}, {SDL_SCANCODE_PAUSE, dik::Pause},
    {SDL_SCANCODE_HOME, dik::Home}, {SDL_SCANCODE_UP, dik::Up}, {SDL_SCANCODE_PAGEUP, dik::Prior},
    {SDL_SCANCODE_LEFT, dik::Left}, {SDL_SCANCODE_RIGHT, dik::Right}, {SDL_SCANCODE_END, dik::End},
    {SDL_SCANCODE_DOWN, dik::Down}, {SDL_SCANCODE_PAGEDOWN, dik::Next},
    {SDL_SCANCODE_INSERT, dik::Insert}, {SDL_SCANCODE_DELETE, dik::Delete},
    {SDL_SCANCODE_LGUI, dik::LWin}, {SDL_SCANCODE_RGUI, dik::RWin}, {SDL_SCANCODE_APPLICATION, dik::Apps},
};

// Turns the pair list into an array indexed by SDL scancode, so a lookup during event handling is
// one array read instead of a search.
struct ScanCodeTable {
    // Zeroed first, so a scancode without a pair, such as SDL_SCANCODE_F13, reads as 0, which
    // means no key.
    std::uint8_t codes[SDL_NUM_SCANCODES] = {};
    constexpr ScanCodeTable() {
        // If an SDL scancode were listed twice, the later pair would win without a warning. Two
        // SDL scancodes may share one result.
        for (const auto& [sdl, code] : ScanCodePairs)
            codes[sdl] = code;
    }
};

// Built during compilation, so it is ready before any dynamic initialiser runs, and an index
// outside the array would stop the build.
constexpr ScanCodeTable Table;

}  // namespace

// The SDL backend calls this for each key event that is not a repeat and drops the event when the
// result is 0, so 0 must stay free of any real key.
std::uint8_t scanCodeFromSdl(int sdlScancode) {
    // SDL_NUM_SCANCODES is one past the last index. With SDL2's 512 entries, 511 is still looked
    // up, while -1 and 512 give 0 without touching the array.
    if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES)
        return 0;
    return Table.codes[sdlScancode];
}

}  // namespace platform::input
