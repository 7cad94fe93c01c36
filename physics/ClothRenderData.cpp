#include "physics/ClothRenderData.h"

ClothRenderData::ClothRenderData(ClothRenderOwner* owner) : owner_(owner)
{
    indices.usage = platform::gfx::usage::WRITEONLY;
}

ClothRenderData::~ClothRenderData()
{
    release();
}

void ClothRenderData::release()
{
    vertices.release();
    indices.release();
    if (owner_) {
        owner_->removeClothRenderData(this);
        owner_ = nullptr;
    }
}
