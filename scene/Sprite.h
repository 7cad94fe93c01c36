#pragma once
// A sprite of a scene (game object kind 11): the flat, layered backdrop of a scene
// played in 2D, seen from its world matrix. Its data (a ".sprite" file) lists the
// picture's elements; the sprite knows which of them are shown, loads their
// textures while it is shown and pushed, and lists the scene's models and
// particles painted into the picture, which are then not drawn again.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/GameObject.h"
#include "core/IntArray.h"
#include "core/Matrix43.h"
#include "render/TextureHandlerRef.h"
#include "script/bind/Lifetime.h"

class CurrentTime;
class Q7ModelSprite;
class Sprite;
class SpriteDataSlot;
class TextureManager;

// One element of the data as the sprite shows it.
struct SpriteElementState {
    static constexpr uint32_t Shown = 0x1;
    static constexpr uint32_t Registered = 0x2;
    // Set when shown, cleared when hidden and every frame while the sprite is hidden.
    static constexpr uint32_t Displayed = 0x4;

    SpriteElementState(int32_t elementIndex, Sprite* sprite) : index(elementIndex), owner(sprite) {}

    uint32_t flags = 0;
    int32_t index = 0;
    TextureHandlerRef texture;
    Sprite* owner = nullptr;
};

class Sprite final : public GameObject, public bind::Lifetime {
public:
    static constexpr uint32_t ShownFlag = 0x2;
    static constexpr uint32_t PushedFlag = 0x2000;

    // A hidden sprite of the data slot, without elements; null when the slot is
    // flagged unavailable. With `autoName` the name stays empty for the saved
    // record to supply.
    static std::unique_ptr<Sprite> create(bool autoName, const char* name, ObjectHandle scene, SpriteDataSlot& data);
    ~Sprite() override;

    GameObjectKind kind() const override { return GameObjectKind::Sprite; }
    const char* name() const override { return name_; }
    ObjectHandle ownerHandle() const override;
    bool push() override;
    bool pop(int32_t reason) override;
    int write(DataStream& stream) override;
    int read(DataStream& stream) override;
    bool validate() override { return true; }
    bool isHidden() const override { return (flags & ShownFlag) == 0; }
    bool worldMatrix(Matrix43& out) override;
    bool updateSubStep(const CurrentTime&, int32_t) override { return true; }
    bool updateSubStepLate(const CurrentTime& time, int32_t categories) override
    {
        return updateHidden(time, categories);
    }
    bool updateFrame(const CurrentTime&, int32_t) override { return true; }
    bool updateRender(const CurrentTime&, int32_t) override { return true; }
    bool setupLighting() override { return true; }
    bool release() override;

    // Takes the matrix (rows normalised) and its inverse and, for a named sprite,
    // builds the element states from the data. False (logged) for a matrix
    // whose rows do not span space: the 2D camera could not take it.
    bool initialize(const Matrix43& placement);
    // Shows or hides (popping) the sprite. Showing pushes it only while its
    // scene is pushed (or it has none): a popped scene's push pushes it later.
    void setVisible(bool show);
    // Shows or hides an element; its picture loads or goes at once only while
    // the sprite is pushed.
    void setElementVisible(SpriteElementState& element, bool show);
    // By index; an index out of range does nothing.
    void setElementVisible(int index, bool show);
    bool isElementVisibleAt(int index) const;
    // The element whose id equals the name lower-cased, else the first equal to
    // it ignoring case; -1 when none or without data.
    int findElement(std::string_view name) const;
    // 1 when an element whose id begins with `prefix` (case-sensitive; null for
    // any) is shown, 0 when such elements are all hidden, -1 when none matches;
    // 0 without data.
    int isElementVisible(const char* prefix) const;
    int isElementVisible(std::string_view prefix) const;
    // Keeps a handle out of (visible false) or back in (true) the sprite's view.
    static void setListed(bool visible, IntArray& list, uint32_t handle);
    // Update phase 16: while hidden, no element is displayed.
    bool updateHidden(const CurrentTime& time, int32_t categories);

    // The data when it is available as sprite data; null otherwise.
    Q7ModelSprite* data() const;
    const std::vector<std::unique_ptr<SpriteElementState>>& elements() const { return elements_; }

    IntArray hiddenObjects;
    IntArray hiddenParticles;
    Matrix43 matrix = Matrix43::identity();
    Matrix43 inverse = Matrix43::identity();
    uint32_t flags = 0;

private:
    Sprite(const char* dataName, ObjectHandle scene, SpriteDataSlot& data);

    void buildElements();
    void freeElements();
    bool registerElement(SpriteElementState& element);
    void unregisterElement(SpriteElementState& element, bool releaseTexture);
    const char* elementId(const SpriteElementState& element) const;

    char name_[NameSize] = {};
    std::vector<std::unique_ptr<SpriteElementState>> elements_;
    SpriteDataSlot* data_;
    ObjectHandle scene_;
};

struct lua_State;

// Registers the script class "Sprite": showing the sprite and its elements and
// keeping models and particles out of its view.
void registerSpriteScript(lua_State* state);
