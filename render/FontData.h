#pragma once
// The repository of fonts: one slot per font name, created on first request,
// each font read whole from its ".font4" file.

#include "core/Q7ResourceManager.h"
#include "render/Q7FontHandler.h"

class FontData : public Q7ResourceManager<Q7FontHandler, 17, 17> {
public:
    explicit FontData(const ResourceServices& services) : Q7ResourceManager(resourcekinds::Font, services) {}

    // The font of that name, loaded now when needed; none when its file is
    // missing (reported) or cannot be read.
    Q7FontHandler* find(const char* name);
};
