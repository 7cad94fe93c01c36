#pragma once
// The system clipboard's text, in UTF-8. Without a running video subsystem there
// is no clipboard: reading finds nothing and writing does nothing.

#include <string>

namespace platform::window {

// The clipboard's text; false when it holds none.
bool clipboardText(std::string& utf8);
void setClipboardText(const std::string& utf8);

} // namespace platform::window
