#pragma once
// The drawable side of a simulated cloth, made for a model element level whose
// mesh carries cloth records, registered in that mesh's cloth list. So far it
// holds its owner mesh and its empty vertex and index stream records; with no
// cloth simulated it draws nothing and has no bounds.

#include "core/Matrix43.h"
#include "render/streams/DXIndexStream.h"
#include "render/streams/DXVertexStream.h"

class ClothRenderData;

// The mesh a cloth drawable is registered in (a higher layer implements it).
class ClothRenderOwner {
public:
    virtual ~ClothRenderOwner() = default;
    virtual void removeClothRenderData(ClothRenderData* cloth) = 0;
};

class ClothRenderData {
public:
    explicit ClothRenderData(ClothRenderOwner* owner);
    // Releases, leaving the owner's list.
    ~ClothRenderData();
    ClothRenderData(const ClothRenderData&) = delete;
    ClothRenderData& operator=(const ClothRenderData&) = delete;

    // False: there is no simulated cloth to draw.
    bool draw() { return false; }
    bool getBounds(Matrix43&, Vector&) const { return false; }
    // Frees the device buffers and leaves the owner's list.
    void release();

    ClothRenderOwner* owner() const { return owner_; }
    // The owner goes first: the drawable no longer leaves its list.
    void forgetOwner() { owner_ = nullptr; }

    DXVertexStream vertices;
    DXIndexStream indices;

private:
    ClothRenderOwner* owner_;
};
