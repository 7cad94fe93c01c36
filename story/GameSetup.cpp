#include "story/GameSetup.h"

#include "core/IniFile.h"
#include "input/InputActions.h"
#include "input/InputVirtualButton.h"

void GameSetup::loadAndApply(IniFile& config, InputVirtualButton& buttons, bool applyVideo)
{
    config.readPending = true;
    config.writePending = false;
    config.syncSetupFile();

    applyDefaultButtonMap(buttons.records());
    for (int index = 0; index < VirtualButtonCount; ++index)
        readButtonBinding(buttons.records()[static_cast<std::size_t>(index)], config, "keys", index);
}
