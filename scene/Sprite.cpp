#include "scene/Sprite.h"

#include <cctype>

namespace {

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

} // namespace

Sprite::Sprite(const char* name, ObjectHandle scene) : InertGameObject(name), scene_(scene) {}

bool Sprite::worldMatrix(Matrix43& out)
{
    out = world;
    return true;
}

int Sprite::addElement(std::string_view name, bool visible)
{
    elements_.push_back(SpriteElement{lowerCase(name), visible ? SpriteElement::Visible : 0u});
    return static_cast<int>(elements_.size()) - 1;
}

int Sprite::findElement(std::string_view name) const
{
    const std::string wanted = lowerCase(name);
    for (std::size_t n = 0; n < elements_.size(); ++n) {
        if (elements_[n].name == wanted)
            return static_cast<int>(n);
    }
    return -1;
}

bool Sprite::isElementVisibleAt(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < elements_.size() &&
           (elements_[static_cast<std::size_t>(index)].flags & SpriteElement::Visible) != 0;
}

void Sprite::setElementVisible(int index, bool visible)
{
    if (index < 0 || static_cast<std::size_t>(index) >= elements_.size())
        return;
    uint32_t& flags = elements_[static_cast<std::size_t>(index)].flags;
    flags = visible ? (flags | SpriteElement::Visible) : (flags & ~SpriteElement::Visible);
}

int Sprite::isElementVisible(std::string_view prefix) const
{
    const std::string wanted = lowerCase(prefix);
    int result = -1;
    for (const SpriteElement& element : elements_) {
        if (!element.name.starts_with(wanted))
            continue;
        if (element.flags & SpriteElement::Visible)
            return 1;
        result = 0;
    }
    return result;
}
