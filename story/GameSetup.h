#pragma once
// The player's options. So far: loading setup.ini over the configuration and
// applying the key bindings it holds.

class IniFile;
class InputVirtualButton;

class GameSetup {
public:
    // Reads setup.ini over the configuration (the fixed layer stays as it is),
    // puts every virtual button back to its defaults and then applies the
    // bindings of the section "keys". The video options it will apply when asked
    // (applyVideo) are not held by it yet.
    void loadAndApply(IniFile& config, InputVirtualButton& buttons, bool applyVideo);
};
