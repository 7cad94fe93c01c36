/*
 * Runs one sprite of a scene: its placement, which elements are shown, the textures they hold and
 * its saved record. initialize stores the matrix and builds a state per element of the sprite
 * resource; push then enters the sprite in the render context and loads textures for the shown
 * elements, and pop takes both back. setVisible and setElementVisible drive the same steps at run
 * time. The flags tie this together: Shown is what is wanted, Registered marks an element whose
 * texture a push obtained, and PushedFlag tells whether the context lists the sprite. A sprite has
 * to be shown before push and popped before its destruction.
 */
#include "scene/Sprite.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/TextUtils.h"
#include "core/Time.h"
#include "model/Q7ModelSprite.h"
#include "render/RenderCore.h"
#include "render/VideoSystem.h"
#include "render/textures/DXTextureHandler.h"
#include "scene/EffectContext.h"
#include "scene/Scene.h"
#include "scene/SpriteData.h"

namespace {

// Texture creation flags of a sprite element.
constexpr uint32_t SpriteTextureFlags = 0x300;
// The fewest bytes a saved element state takes: flags, index and the used byte.
constexpr int MinSavedElementSize = 4 + 4 + 1;

// The manager comes from the handler itself, so a reference without a handler has nothing to give
// back and is left alone.
void releaseSpriteTexture(TextureHandlerRef& texture, bool releaseTexture)
{
    if (texture.handler)
        texture.release(texture.handler->manager(), releaseTexture);
}

// Mirrors writeSpriteMatrix component by component, so both must change together. The values are
// taken as stored; read checks them afterwards.
int readSpriteMatrix(DataStream& stream, Matrix43& m)
{
    int total = 0;
    for (Vector& row : m.rows) {
        if (!streamio::accumulate(total, streamio::readAll(stream, row.x, row.y, row.z)))
            return total;
    }
    return total;
}

int writeSpriteMatrix(DataStream& stream, const Matrix43& m)
{
    int total = 0;
    for (const Vector& row : m.rows) {
        if (!streamio::accumulate(total, streamio::writeAll(stream, row.x, row.y, row.z)))
            return total;
    }
    return total;
}

// The sizes are compared first so that one index serves both texts. The casts are needed because
// tolower is undefined for negative char values.
bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t n = 0; n < a.size(); ++n) {
        if (std::tolower(static_cast<unsigned char>(a[n])) != std::tolower(static_cast<unsigned char>(b[n])))
            return false;
    }
    return true;
}

} // namespace

// Returns null for an unavailable resource. The sprite starts with the resource's name, which
// `name` replaces unless `autoName` is set or `name` is null. It has no elements until initialize
// or read supplies them.
std::unique_ptr<Sprite> Sprite::create(bool autoName, const char* name, ObjectHandle scene, SpriteDataSlot& data)
{
    if (data.entry.has(ResourceEntryBase::unavailable))
        return nullptr;
    std::unique_ptr<Sprite> sprite(new Sprite(data.entry.name, scene, data));
    if (!autoName && name)
        copyToField(sprite->name_, name);
    return sprite;
}

// Keeps a pointer to the slot, not a copy. The slot has to outlive the sprite, since even the
// destructor uses it.
Sprite::Sprite(const char* dataName, ObjectHandle scene, SpriteDataSlot& data)
    : GameObject(dataName), data_(&data), scene_(scene)
{
}

Sprite::~Sprite()
{
    // The pop comes while the elements still exist, because it walks them to unregister their
    // textures; freeElements has to stay last.
    if (flags & PushedFlag) {
        engineLog().error("Sprite Destructor: Object [%s] is registered: Unregister before release", name_);
        pop(0);
    }
    // A refused pop must not leave the context listing a sprite that is gone.
    SpriteContext::forget(*this, *data_);
    freeElements();
}

// A scene that is gone is only logged; the caller still receives the stale handle and has to
// resolve it itself.
ObjectHandle Sprite::ownerHandle() const
{
    if (!scene_.get())
        engineLog().error("Memory broken in GameObject index access");
    return scene_;
}

bool Sprite::worldMatrix(Matrix43& out)
{
    out = matrix;
    return true;
}

Q7ModelSprite* Sprite::data() const
{
    return data_->data();
}

// A matrix that spans no space is refused before any member changes. A missing resource, by
// contrast, is logged and still returns true: the sprite then exists without elements.
bool Sprite::initialize(const Matrix43& placement)
{
    // The 2D camera takes the normalised rows as its view.
    if (!placement.spansSpace())
        return engineLog().error("Can't create sprite [%s]: its matrix has no inverse", name_);
    matrix = placement;
    // Scale is dropped here: an axis of (2, 0, 0) becomes (1, 0, 0). The inverse is computed after
    // this so that it belongs to the stored matrix and not to `placement`.
    for (int axis = 0; axis < 3; ++axis)
        matrix.axis(axis).normalize();
    inverse = Matrix43::invert(matrix);
    if (name_[0] != '\0') {
        if (data())
            buildElements();
        else
            engineLog().error("Can't create sprite [%s]: resource not found", data_->entry.name);
    }
    return true;
}

// Textures are released before the states that refer to them are destroyed. Pointers or references
// to element states are invalid after this call.
void Sprite::freeElements()
{
    for (auto& element : elements_)
        releaseSpriteTexture(element->texture, false);
    elements_.clear();
}

// Creates the states in resource order, so state n carries index n and a position from findElement
// also selects the state. Without the resource the list ends up empty.
void Sprite::buildElements()
{
    freeElements();
    const Q7ModelSprite* sprite = data();
    const std::size_t count = sprite ? sprite->elements.size() : 0;
    elements_.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        auto state = std::make_unique<SpriteElementState>(static_cast<int32_t>(n), this);
        const std::string_view id = sprite->elements[n].idText();
        // Background elements are shown from the start. The test is case-sensitive and wants the
        // whole word or the dash: "bg-left" matches, "BG-left" and "bgleft" do not.
        if (id == "background" || id.starts_with("bg-"))
            state->flags |= SpriteElementState::Shown;
        elements_.push_back(std::move(state));
    }
}

// The index is checked because read takes it from the stream and it may not fit the current
// resource. The text returned belongs to the sprite data.
const char* Sprite::elementId(const SpriteElementState& element) const
{
    const Q7ModelSprite* sprite = data();
    if (!sprite || element.index < 0 || static_cast<std::size_t>(element.index) >= sprite->elements.size())
        return "";
    return sprite->elements[static_cast<std::size_t>(element.index)].id;
}

// An element that fails to load does not undo the push: the result is false, yet the sprite stays
// in the context with its other textures and still needs a pop.
bool Sprite::push()
{
    if (flags & PushedFlag)
        return engineLog().error("Can't push object [%s] twice", name_);
    if (!(flags & ShownFlag))
        return engineLog().error("Can't push invisible sprite: push only at visible phase");
    // Unregistered, the sprite would load textures that no pop gives back.
    if (!SpriteContext::push(*data_, *this))
        return false;
    bool ok = true;
    for (auto& element : elements_) {
        if ((element->flags & SpriteElementState::Shown) && !registerElement(*element))
            ok = engineLog().error(" Can't push  %i element from sprite [%s]", element->index, name_);
    }
    return ok;
}

// A nonzero `reason` is passed on as the request to release the textures themselves. Hidden
// elements are skipped, since setElementVisible unregisters an element of a pushed sprite when it
// hides it.
bool Sprite::pop(int32_t reason)
{
    if (!(flags & PushedFlag))
        return engineLog().error("Can't pop sprite [%s]: push first", name_);
    // A refused pop keeps the sprite pushed with its textures.
    if (!SpriteContext::pop(*this, *data_))
        return false;
    bool ok = true;
    for (auto& element : elements_) {
        if (!(element->flags & SpriteElementState::Shown))
            continue;
        // Remembered before unregisterElement clears the flag; asked afterwards, each element
        // would look as if it had never been registered.
        const bool registered = (element->flags & SpriteElementState::Registered) != 0;
        unregisterElement(*element, reason != 0);
        if (!registered)
            ok = engineLog().error(" Can't pop %i element from sprite [%s]", element->index, name_);
    }
    return ok;
}

bool Sprite::registerElement(SpriteElementState& element)
{
    const Q7ModelSprite* sprite = data();
    if (!sprite || element.index < 0 || static_cast<std::size_t>(element.index) >= sprite->elements.size())
        return engineLog().error("Sprite push: Can't get sprite source data");
    const SpriteElement& source = sprite->elements[static_cast<std::size_t>(element.index)];
    if (element.flags & SpriteElementState::Registered)
        return engineLog().error("Can't twice register sprite [%s] element [%s]", name_, source.id);
    // Drops what the reference may still hold, for instance after an earlier attempt, before set
    // gives it a new name.
    releaseSpriteTexture(element.texture, false);
    element.texture.set(source.textureName(), texturereference::Flat, 0, 0, 1);
    RenderCore& render = GameCore::instance().render();
    // The device is tested first, so nothing is allocated without one.
    if (!render.textures().device() ||
        !element.texture.allocate(render.textures(), render.video().settingsInForce(), SpriteTextureFlags, false))
        return engineLog().error("Fail push sprite [%s.%s]", name_, source.id);
    // Set only after the allocation succeeded, so a failed element can be registered again later.
    element.flags |= SpriteElementState::Registered;
    return true;
}

// A missing registration is reported but does not stop the release, so the texture reference is
// given up and the flag is clear in either case.
void Sprite::unregisterElement(SpriteElementState& element, bool releaseTexture)
{
    if (!(element.flags & SpriteElementState::Registered))
        engineLog().error("Can't pop sprite [%s] element [%i]: register first", name_, element.index);
    releaseSpriteTexture(element.texture, releaseTexture);
    element.flags &= ~SpriteElementState::Registered;
}

void Sprite::setVisible(bool show)
{
    // Nothing happens when the state already matches, which keeps a repeated call from pushing or
    // popping twice.
    if (show == !isHidden())
        return;
    engineLog().info("%s sprite %s", show ? "Show" : "Hide", name_);
    if (show) {
        // The flag has to be set before push, which refuses a sprite that is not shown. If the
        // scene is not pushed, the sprite is merely marked and loads nothing here.
        flags |= ShownFlag;
        if (Scene::pushedOrNone(scene_))
            push();
        // The first two update phases at once, with no time passing.
        const CurrentTime still;
        updateSubStep(still, 0);
        updateSubStepLate(still, 0);
    } else {
        flags &= ~ShownFlag;
        // The 1 asks pop to release the textures, unlike the 0 the destructor passes.
        if (flags & PushedFlag)
            pop(1);
    }
}

// Records the wish first and loads second: Shown stays set even if the texture cannot be
// registered, so a later push tries the element again.
void Sprite::setElementVisible(SpriteElementState& element, bool show)
{
    if (((element.flags & SpriteElementState::Shown) != 0) == show)
        return;
    const char* word = show ? "Show" : "Hide";
    if (data())
        engineLog().systemInfo("%s sprite element [%s.%s] (%s)", word, name_, elementId(element), data_->entry.name);
    else
        engineLog().systemInfo("%s sprite element [%s.%i] (%s)", word, name_, element.index, data_->entry.name);
    if (show)
        element.flags |= SpriteElementState::Shown;
    else
        element.flags &= ~SpriteElementState::Shown;
    // Pictures load only while the sprite is in the render context: the push
    // of a shown sprite out of it loads its shown elements.
    if (flags & PushedFlag) {
        if (!show) {
            unregisterElement(element, true);
        } else if (registerElement(element)) {
            // The handler may be null even after a successful registration, so it is tested before
            // use.
            if (DXTextureHandler* handler = element.texture.currentHandler())
                handler->checkMovie();
        }
    }
    // Displayed follows the request at once, whether or not the sprite is pushed; updateHidden
    // clears it again while the whole sprite is hidden.
    if (show)
        element.flags |= SpriteElementState::Displayed;
    else
        element.flags &= ~SpriteElementState::Displayed;
}

// Indices out of range are ignored without a message, so the -1 of findElement can be passed
// straight in.
void Sprite::setElementVisible(int index, bool show)
{
    if (index >= 0 && static_cast<std::size_t>(index) < elements_.size())
        setElementVisible(*elements_[static_cast<std::size_t>(index)], show);
}

// Answers for the element's own flag alone; a shown element of a hidden sprite still gives true.
bool Sprite::isElementVisibleAt(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < elements_.size() &&
           (elements_[static_cast<std::size_t>(index)]->flags & SpriteElementState::Shown) != 0;
}

// Leaves Shown untouched, so the elements chosen before the sprite was hidden are the ones the
// next push loads.
bool Sprite::updateHidden(const CurrentTime&, int32_t)
{
    if (isHidden()) {
        for (auto& element : elements_)
            element->flags &= ~SpriteElementState::Displayed;
    }
    return true;
}

// An id equal to the lower-case name wins over one that differs in case, even if it comes later.
// With ids "Door" and "door", asking for "DOOR" notes 0, then returns 1; with "Door" alone it
// returns 0. The name is cut to NameSize - 1 characters, and -1 means no match or no resource.
int Sprite::findElement(std::string_view name) const
{
    const Q7ModelSprite* sprite = data();
    if (!sprite)
        return -1;
    const std::string wanted = asciiLowerCase(name.substr(0, NameSize - 1));
    int caseless = -1;
    for (std::size_t n = 0; n < sprite->elements.size(); ++n) {
        const std::string_view id = sprite->elements[n].idText();
        if (id == wanted)
            return static_cast<int>(n);
        if (caseless < 0 && equalIgnoringCase(id, wanted))
            caseless = static_cast<int>(n);
    }
    return caseless;
}

// Gives 1 as soon as a matching element is shown, 0 when the matches are all hidden and -1 when
// none matches; a missing resource also gives 0. Compare with 1, since -1 counts as true in a
// condition. A null prefix matches each element, and case matters here, unlike in findElement.
int Sprite::isElementVisible(const char* prefix) const
{
    const Q7ModelSprite* sprite = data();
    if (!sprite)
        return 0;
    int result = -1;
    for (const auto& element : elements_) {
        const std::string_view id = elementId(*element);
        if (prefix && !id.starts_with(prefix))
            continue;
        if (element->flags & SpriteElementState::Shown)
            return 1;
        result = 0;
    }
    return result;
}

// The copy supplies the terminating zero that a view does not guarantee. An empty view becomes an
// empty prefix, which matches each element.
int Sprite::isElementVisible(std::string_view prefix) const
{
    return isElementVisible(std::string(prefix).c_str());
}

// The list names what is hidden, so visible means removal. With {3}, hiding 7 gives {3, 7}, hiding
// it again changes nothing, and showing it leaves {3}.
void Sprite::setListed(bool visible, IntArray& list, uint32_t handle)
{
    const int32_t at = list.indexOf(static_cast<int32_t>(handle));
    if (at >= 0 && visible)
        list.removeAt(at);
    else if (at < 0 && !visible)
        list.append(static_cast<int32_t>(handle));
}

// Frees the element states alone; the sprite's flags and its place in the render context are not
// touched, so a pushed sprite needs its pop beforehand.
bool Sprite::release()
{
    freeElements();
    return true;
}

// The order is the record's format and must match read: name, both hidden lists, matrix, inverse,
// flags and element count, then the elements. The count comes first because read needs it to know
// how many states follow.
int Sprite::write(DataStream& stream)
{
    int total = 0;
    if (!streamio::accumulate(total, streamio::writeString16(stream, name_)) ||
        !streamio::accumulate(total, hiddenObjects.write(stream)) ||
        !streamio::accumulate(total, hiddenParticles.write(stream)) ||
        !streamio::accumulate(total, writeSpriteMatrix(stream, matrix)) ||
        !streamio::accumulate(total, writeSpriteMatrix(stream, inverse)) ||
        !streamio::accumulate(total, streamio::writeAll(stream, flags, static_cast<uint32_t>(elements_.size()))))
        return total;
    for (const auto& element : elements_) {
        if (!streamio::accumulate(total, streamio::writeAll(stream, element->flags, element->index)) ||
            !streamio::accumulate(total, element->texture.write(stream)))
            return total;
    }
    return total;
}

// Everything is read into locals and moved into the sprite once the whole record has passed its
// checks. Any failure is logged and returns -1 with the sprite as it was.
int Sprite::read(DataStream& stream)
{
    int total = 0;
    std::string name;
    IntArray objects;
    IntArray particles;
    Matrix43 placement;
    Matrix43 inverted;
    uint32_t storedFlags = 0;
    uint32_t count = 0;
    // This message uses the sprite's present name, because the stored one may be what failed to
    // read. The comma after the log call makes -1 the result.
    if (!streamio::accumulate(total, streamio::readString16(stream, name, NameSize - 1)) ||
        !streamio::accumulate(total, objects.read(stream)) || !streamio::accumulate(total, particles.read(stream)) ||
        !streamio::accumulate(total, readSpriteMatrix(stream, placement)) ||
        !streamio::accumulate(total, readSpriteMatrix(stream, inverted)) ||
        !streamio::accumulate(total, streamio::readAll(stream, storedFlags, count)))
        return engineLog().error("Can't read sprite [%s]: the record is broken", name_), -1;
    if (!placement.finite() || !inverted.finite())
        return engineLog().error("Can't read sprite [%s]: its matrix is not finite", name.c_str()), -1;
    if (!placement.spansSpace())
        return engineLog().error("Can't read sprite [%s]: its matrix has no inverse", name.c_str()), -1;
    // Checked before the reserve, so a damaged count cannot demand a huge allocation. At 9 bytes
    // for the smallest element, 90 bytes left can hold no more than ten.
    if (!streamio::countFits(stream, count, MinSavedElementSize))
        return engineLog().error("Can't read sprite [%s]: %u elements are over the data left", name.c_str(), count), -1;
    std::vector<std::unique_ptr<SpriteElementState>> states;
    states.reserve(count);
    for (uint32_t n = 0; n < count; ++n) {
        // The index n is provisional: the stored one replaces it on the next line and is not
        // checked here but where it is used, in elementId and registerElement.
        auto state = std::make_unique<SpriteElementState>(static_cast<int32_t>(n), this);
        if (!streamio::accumulate(total, streamio::readAll(stream, state->flags, state->index)) ||
            !streamio::accumulate(total, state->texture.read(stream)))
            return engineLog().error("Can't read sprite [%s]: element %u is broken", name.c_str(), n), -1;
        // A saved flag says nothing about a texture held now. Left set, it would make
        // registerElement refuse the element as registered twice.
        state->flags &= ~SpriteElementState::Registered;
        states.push_back(std::move(state));
    }
    copyToField(name_, name);
    hiddenObjects = std::move(objects);
    hiddenParticles = std::move(particles);
    matrix = placement;
    inverse = inverted;
    // The pushed flag tells whether the render context lists this sprite.
    flags = (storedFlags & ~PushedFlag) | (flags & PushedFlag);
    // The old states give back their textures before the new ones take their place; assigning over
    // them would skip that release.
    freeElements();
    elements_ = std::move(states);
    return total;
}
