// A scene's camera: its name, and the viewport fitted to the display's aspect.

#include "scene/camera/CameraCore.h"

#include <cstring>

CameraCore::CameraCore(Scene* scene, const char* name) : scene_(scene)
{
    pvs.camera = this;
    if (name)
        std::strncpy(name_, name, NameSize - 1);
}

gfx::Rect CameraCore::fitAspectRatio(const gfx::Rect& rect, int32_t width, int32_t height, bool fixedAspect)
{
    gfx::Rect out = rect;
    if (!fixedAspect || width <= 0 || height <= 0)
        return out;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    if (aspect > FixedAspect) {
        out.left = static_cast<int32_t>((static_cast<float>(width) - FixedAspect * static_cast<float>(height)) / 2.0f);
        out.right = out.left + static_cast<int32_t>(FixedAspect * static_cast<float>(height));
    } else if (aspect < FixedAspect) {
        out.top = static_cast<int32_t>((static_cast<float>(height) - static_cast<float>(width) / FixedAspect) / 2.0f);
        out.bottom = out.top + static_cast<int32_t>(static_cast<float>(width) / FixedAspect);
    }
    return out;
}
