// A scene light: construction from a light data entry, placement, the light
// set of the time of day, the recompute of its bounds and light-space
// matrices, push and pop through its entry, and its saved record.

#include "scene/Light.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/GameCore.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "model/Model.h"
#include "render/Q7Light.h"
#include "render/VideoDevice.h"
#include "scene/LightSetLibrary.h"
#include "scene/Scene.h"
#include "script/Intersection.h"

namespace {

// The bits from 8 to 29 that the recompute takes from the description.
constexpr uint32_t DescriptionBits = lightobject::RangeLimited | lightobject::SecondTexture |
                                     lightobject::FirstTexture | lightobject::Hollywood | lightobject::Point |
                                     lightobject::Direct | lightobject::Fill | lightobject::Shadow |
                                     lightobject::Black | lightobject::Exterior | lightobject::Interior;

// Normalises the three axis rows; a zero row stays as it is.
void normaliseRows(Matrix43& matrix)
{
    // The rows are made unit length so that world carries rotation and position only. recompute
    // depends on this: it steps along world.axis(2) by a distance that already includes the scale.
    for (int i = 0; i < 3; ++i) {
        Vector& row = matrix.axis(i);
        const float length = row.length();
        if (length > 0.0f)
            row /= length;
    }
}

void copyLightName(char (&field)[GameObject::NameSize], const char* text)
{
    // Clearing the whole field first gives strncpy its terminator, since at most size - 1
    // characters are copied after it. It also means text must not point into field, or the name
    // would be wiped before it is copied. A null text leaves an empty name.
    std::memset(field, 0, sizeof field);
    if (text)
        std::strncpy(field, text, sizeof field - 1);
}

// The stored values of a light's bounds are all finite.
bool finiteBounds(const Intersection& bounds)
{
    if (!bounds.matrix().finite() || !std::isfinite(bounds.radius()))
        return false;
    // Only the oriented box keeps values beyond the matrix and radius tested above, so the other
    // types are done here. The cast below relies on type() matching the object's class.
    if (bounds.type() != IntersectionType::OBBox)
        return true;
    const auto& box = static_cast<const IntersectionOBBox&>(bounds);
    return box.box.extents.finite() && box.bounds.frame.finite();
}

} // namespace

bool namesLightTexture(const TextureHandlerRef* reference)
{
    // A reference that is present but unused, or used with an empty name, counts as no texture, so
    // takeDescriptionFlags sets no texture bit for it.
    return reference && reference->used && reference->name()[0] != '\0';
}

std::unique_ptr<Light> Light::create(bool noName, Entry& entry, Scene& scene, const char* lightName)
{
    // Tested before construction, so a caller gets null instead of a light bound to an entry that
    // cannot supply data.
    if (entry.entry.has(ResourceEntryBase::unavailable))
        return nullptr;
    // The constructor is private, which std::make_unique cannot reach, hence the plain new. With
    // noName the null pointer ends up as an empty name, which validate refuses.
    return std::unique_ptr<Light>(new Light(entry, scene, noName ? nullptr : lightName));
}

Light::Light(Entry& entry, Scene& scene, const char* lightName)
    : GameObject(entry.entry.name), entry_(entry), scene_(scene)
{
    copyLightName(name_, lightName);
    flags = lightobject::Created;
    // setMatrix runs before Visible is set, so it does not raise Changed here; push or show does
    // that later. A description with StartsHidden leaves the light created but not active until
    // show is called. Without a description both bits are set at once.
    if (const Q7Light* d = description()) {
        setMatrix(d->worldMatrix());
        if (!(d->flags & lightflag::StartsHidden))
            flags |= lightobject::Visible;
    } else {
        flags |= lightobject::Active;
    }
}

Light::~Light()
{
    // The two bits are tested apart because push registers the light before it allocates the data:
    // when the allocation fails, Registered is set while Pushed is not. The pop takes this pointer
    // out of the entry's referrers, which would otherwise outlive the object.
    if (flags & lightobject::Pushed)
        engineLog().error("Deallocate light [%s] before destructor call", name_);
    if (flags & lightobject::Registered) {
        engineLog().error("Pop light [%s] before destructor call", name_);
        pop(0);
    }
}

ObjectHandle Light::ownerHandle() const
{
    return scene_.handle();
}

Q7Light* Light::description() const
{
    return entry_.entry.data.get();
}

bool Light::isActive() const
{
    // The mask holds two bits, so the result is compared with the whole mask. A test for non-zero
    // would also accept a hidden light, which still has its Created bit.
    return (flags & lightobject::Active) == lightobject::Active;
}

bool Light::rename(const char* newName)
{
    const std::string_view wanted = newName ? newName : "";
    // This has to come before the scene search, which could find this very light and refuse its
    // own name.
    if (wanted == name_)
        return true;
    if (!scene_.findLight(wanted).empty())
        return engineLog().error("Light with name [%s] already exist in this scene", std::string(wanted).c_str());
    copyLightName(name_, std::string(wanted).c_str());
    return true;
}

void Light::setMatrix(const Matrix43& matrix)
{
    // The row lengths are dropped here and scale is left alone; setTransform is the one that
    // stores them. An inactive light is not marked, as show marks it when it becomes visible
    // again.
    world = matrix;
    normaliseRows(world);
    if (isActive())
        flags |= lightobject::Changed;
}

void Light::setTransform(const Matrix43& transform)
{
    // The lengths must come from the incoming matrix because world only keeps unit rows. A first
    // row of (0, 2, 0), for example, gives scale[0] = 2 and a world row of (0, 1, 0).
    const Vector lengths = transform.rowLengths();
    scale = {lengths.x, lengths.y, lengths.z};
    if (isActive())
        flags |= lightobject::Changed;
    setMatrix(transform);
    if (const Q7Light* d = description()) {
        const Scene* current = GameCore::instance().currentScene();
        // The time of day comes from the current scene here, with mode 1 when there is none, while
        // linkLightSet asks the light's own scene. An empty or unknown set name keeps the previous
        // light set. For a light marked Changed, the next recompute chooses the set again through
        // linkLightSet.
        const int32_t mode = current ? current->skyLightMode() : 1;
        if (mode >= 0 && mode < Q7Light::TimesOfDay) {
            const char* setName = d->lightSets[static_cast<std::size_t>(mode)].name;
            if (setName[0] != '\0') {
                if (LightSet* set = findLightSet(setName))
                    lightSet_ = set;
            }
        }
    }
}

void Light::hide()
{
    flags &= ~lightobject::Visible;
}

void Light::show()
{
    // The bit must be set before isActive is asked, or a light being shown would not count as
    // active. Changed then makes the next sub-step catch up with moves made while the light was
    // hidden.
    flags |= lightobject::Visible;
    if (isActive())
        flags |= lightobject::Changed;
}

LightSet* Light::findLightSet(const char* setName)
{
    return GameCore::instance().lightSets().getLightSet(setName, false);
}

void Light::linkLightSet()
{
    std::string setName;
    // A link takes precedence over the description. If the linked object is not a Model, the name
    // stays empty and the light ends up with no light set, even when the description names one.
    if (!link.target.empty()) {
        if (const auto* model = dynamic_cast<const Model*>(link.target.get()))
            setName = model->lightSet;
    } else if (const Q7Light* d = description()) {
        const int32_t mode = scene_.skyLightMode();
        if (mode >= 0 && mode < Q7Light::TimesOfDay)
            setName = d->lightSets[static_cast<std::size_t>(mode)].name;
    }
    // Cleared before the lookup, so a set from an earlier link or time of day does not survive
    // when the new name is empty or cannot be found.
    lightSet_ = nullptr;
    if (setName.empty())
        return;
    lightSet_ = findLightSet(setName.c_str());
    if (!lightSet_)
        engineLog().error("Invalid lightset [%s] in light [%s]", setName.c_str(), name_);
}

void Light::takeDescriptionFlags(Q7Light& d)
{
    // The old description bits are cleared first, so a property the description no longer has does
    // not linger. FromDescription records that the bits were taken, and recompute skips this
    // method while it is set.
    flags = (flags & ~DescriptionBits) | lightobject::FromDescription;
    if (d.flags & lightflag::RangeLimited)
        flags |= lightobject::RangeLimited;
    if (d.mode == 1)
        flags |= lightobject::Hollywood;
    if (namesLightTexture(d.texture(0)))
        flags |= lightobject::FirstTexture;
    // Only a direct light has a second texture reference.
    if (d.kind() == Q7Light::DirectKind && namesLightTexture(d.texture(1)))
        flags |= lightobject::SecondTexture;
    // Any kind other than PointKind is treated as direct, the same split recompute makes when it
    // chooses the bounds.
    flags |= d.kind() == Q7Light::PointKind ? lightobject::Point : lightobject::Direct;
    if (d.flags & lightflag::Fill)
        flags |= lightobject::Fill;
    if (d.flags & lightflag::Shadow)
        flags |= lightobject::Shadow;
    // The test is on the packed colour, not on the three floats, so what counts as black is
    // decided by the packing.
    if (packColorRGB(d.colour[0], d.colour[1], d.colour[2]) == 0)
        flags |= lightobject::Black;
    // Material 0 lights exteriors, 1 interiors and 2 both: a 2 passes this test and the next,
    // while any other value sets neither bit.
    if (d.material == 0 || d.material == 2)
        flags |= lightobject::Exterior;
    if (d.material == 1 || d.material == 2)
        flags |= lightobject::Interior;
}

void Light::recompute(Q7Light& d)
{
    // Changed is cleared first, so a change raised after this point is kept for the next sub-step.
    flags &= ~lightobject::Changed;
    linkLightSet();
    if (!(flags & lightobject::FromDescription))
        takeDescriptionFlags(d);
    const float r = d.effectiveRadius();
    if (d.kind() == Q7Light::PointKind) {
        if (!bounds_)
            bounds_ = std::make_unique<IntersectionSphere>();
        // A sphere has one radius, so the largest scale is used: scale {1, 2, 1} with r = 10 gives
        // radius 20 and inverseRange 0.05. The projection of a point light is just the inverse of
        // world, which takes a world position into light space.
        const float radius = std::max({scale[0], scale[1], scale[2]}) * r;
        bounds_->setTransformRadius(world, radius);
        inverseRange = 1.0f / radius;
        projection = Matrix43::invert(world);
        return;
    }
    if (!bounds_)
        bounds_ = std::make_unique<IntersectionOBBox>();
    const float depth = d.distance();
    // The light stands at the near face of its box, not in the middle. With scale[2] = 2 and depth
    // 100, halfDepth is 100, the centre moves 100 along axis 2 and the box runs from 0 to 200 in
    // front of the light.
    const float halfDepth = scale[2] * depth * 0.5f;
    Matrix43 box = world;
    box.translation() += world.axis(2) * halfDepth;
    bounds_->setTransformExtents(box, Vector{scale[0] * r, scale[1] * r, halfDepth});
    inverseRange = 1.0f / depth;
    // Maps light-space x and y from -r..r to 0..1 and z from 0..depth to 0..1. With r = 10, x =
    // -10 gives 0, x = 0 gives 0.5 and x = 10 gives 1. Unlike the box, this and inverseRange use r
    // and depth without the scale.
    projection = Matrix43{{Vector{0.5f / r, 0.0f, 0.0f}, Vector{0.0f, 0.5f / r, 0.0f}, Vector{0.0f, 0.0f, 1.0f / depth},
                           Vector{0.5f, 0.5f, 0.0f}}};
}

bool Light::updateSubStep(const CurrentTime&, int32_t)
{
    // The link comes first because setMatrix raises Changed on an active light, so the recompute
    // below uses the linked position in the same sub-step. An active light with a working link
    // therefore recomputes on every sub-step. The light's own scale is kept.
    if (!link.target.empty()) {
        Matrix43 linked;
        if (link.worldMatrix(linked))
            setMatrix(linked);
    }
    // Without a description the flag stays set, and the recompute happens in the first sub-step
    // that finds one.
    if (flags & lightobject::Changed) {
        if (Q7Light* d = description())
            recompute(*d);
    }
    return false;
}

bool Light::setupLighting()
{
    flags |= lightobject::Changed;
    return true;
}

bool Light::validate()
{
    if (name_[0] == '\0')
        return engineLog().error("Fail to validate light: Light must have a name");
    return true;
}

bool Light::push()
{
    if (flags & lightobject::Registered)
        return engineLog().error("Can't push light [%s] twice", name_);
    ResourceEntry<Q7Light>& e = entry_.entry;
    bool result = false;
    if (!e.data) {
        e.reportError("Can't push: Light resource NOT loaded at this time");
    } else if (std::find(entry_.referrers.begin(), entry_.referrers.end(), this) != entry_.referrers.end()) {
        e.reportError("Can't push %s [%s] instance to repository", e.kindName(), name_);
    } else {
        // Registration comes before the allocation below, and a failed allocation does not undo
        // it: the light stays in the referrers until pop.
        entry_.addReferrer(this);
        flags |= lightobject::Registered;
        result = true;
    }
    // Lights share the entry, so only a light that finds it unallocated has to allocate it; later
    // ones skip this block.
    if (!e.has(ResourceEntryBase::allocated)) {
        bool allocated = false;
        if (e.has(ResourceEntryBase::unavailable)) {
            allocated = false;
        } else if (!e.data) {
            engineLog().resourceError("First load async %s [%s] before loading requirements test", e.kindName(),
                                      e.name);
        } else {
            allocated = e.allocate();
        }
        if (!allocated)
            return engineLog().error("Can't push light [%s]: Load light data first", name_);
    }
    flags |= lightobject::Pushed;
    // An active light gets its bounds, matrices and light set in the first sub-step after the
    // push, not here.
    if (isActive())
        flags |= lightobject::Changed;
    return result;
}

bool Light::pop(int32_t)
{
    if (!(flags & lightobject::Registered))
        return engineLog().error("Can't pop light [%s]: push first", name_);
    ResourceEntry<Q7Light>& e = entry_.entry;
    bool result = true;
    auto held = std::find(entry_.referrers.begin(), entry_.referrers.end(), this);
    if (held == entry_.referrers.end()) {
        result = e.reportError("Can't pop %s [%s] instance from repository", e.kindName(), name_);
    } else {
        *held = entry_.referrers.back();
        // The last referrer fills the gap and the list is shortened by one, so the order of the
        // referrers is not kept. This also works when the light is itself the last one.
        entry_.referrers.pop_back();
        flags &= ~lightobject::Registered;
    }
    flags &= ~lightobject::Pushed;
    return result;
}

int Light::write(DataStream& stream)
{
    // The light set is saved by name, because the pointer means nothing in another run; read looks
    // it up again. An empty name stands for no set. The fields below must keep the order in which
    // read takes them, and the chain stops at the first failed write.
    const std::string_view setName = lightSet_ ? std::string_view(lightSet_->name) : std::string_view();
    int total = 0;
    streamio::accumulate(total, streamio::write(stream, flags)) &&
        streamio::accumulate(total, streamio::writeString16(stream, name_)) &&
        streamio::accumulate(
            total, streamio::writeAll(stream, scale, world, projection, diffuseScale, specularScale, inverseRange)) &&
        streamio::accumulate(total, writeIntersection(stream, bounds_.get())) &&
        streamio::accumulate(total, streamio::writeString8(stream, setName));
    return total;
}

int Light::read(DataStream& stream)
{
    // Everything is read into locals first and the members are assigned only after the last check,
    // so a short or refused record leaves the light as it was.
    uint32_t newFlags = 0;
    std::string newName;
    std::array<float, 3> newScale{};
    Matrix43 newWorld;
    Matrix43 newProjection;
    std::array<float, 3> scales{};
    uint32_t boundsType = 0;
    int total = 0;
    if (!streamio::accumulate(total, streamio::read(stream, newFlags)) ||
        !streamio::accumulate(total, streamio::readString16(stream, newName, NameSize - 1)) ||
        !streamio::accumulate(total, streamio::readAll(stream, newScale, newWorld, newProjection, scales)) ||
        !streamio::accumulate(total, streamio::read(stream, boundsType)))
        return total;
    // The type is checked before createIntersection sees it, and the bounds then read the rest of
    // their own record. With None there may be no bounds object, which the tests of newBounds
    // below allow for.
    const auto type = static_cast<IntersectionType>(boundsType);
    if (type != IntersectionType::OBBox && type != IntersectionType::Sphere && type != IntersectionType::None) {
        engineLog().error("Can't read light [%s]: unknown bounds type %u", name_, boundsType);
        return -1;
    }
    std::unique_ptr<Intersection> newBounds = createIntersection(boundsType);
    if (newBounds && !streamio::accumulate(total, newBounds->read(stream)))
        return total;
    std::string setName;
    if (!streamio::accumulate(total, streamio::readString8(stream, setName, NameSize - 1)))
        return total;
    bool finite = newWorld.finite() && newProjection.finite();
    for (const float value : newScale)
        finite = finite && std::isfinite(value);
    for (const float value : scales)
        finite = finite && std::isfinite(value);
    if (newBounds)
        finite = finite && finiteBounds(*newBounds);
    if (!finite) {
        engineLog().error("Can't read light [%s]: value out of range", newName.c_str());
        return -1;
    }
    // The registration is this object's own: a light in its entry's referrer
    // list stays registered until it is popped.
    flags = (newFlags & ~lightobject::Registered) | (flags & lightobject::Registered);
    copyLightName(name_, newName.c_str());
    scale = newScale;
    world = newWorld;
    projection = newProjection;
    diffuseScale = scales[0];
    specularScale = scales[1];
    inverseRange = scales[2];
    bounds_ = std::move(newBounds);
    // The saved name is looked up in the library, which may load the set now. A name it cannot
    // supply leaves the light without a set.
    lightSet_ = setName.empty() ? nullptr : findLightSet(setName.c_str());
    return total;
}
