#include "scene/camera/CameraCore.h"

#include <cstring>

CameraCore::CameraCore(Scene* scene, const char* name) : scene_(scene)
{
    if (name)
        std::strncpy(name_, name, NameSize - 1);
}
