/*
 * Reads sprite files as model data and gives it out only as the sprite kind. A slot loads its
 * header on the first request for data; the header reader builds the model through a factory that
 * accepts that one kind, and a later kind check guards the cast.
 */
#include "scene/SpriteData.h"

#include "core/Logger.h"

std::unique_ptr<Q7SpriteData> Q7SpriteData::createFromHeader(DataStream& stream, const char* name, int& status)
{
    // Set by the factory when it refuses a kind, so that this refusal is logged by name while
    // other read failures only show in the status.
    bool otherKind = false;
    const auto makeSprite = [&otherKind](uint32_t kind) -> std::unique_ptr<Q7Model> {
        if (kind == Q7ModelSprite::Kind)
            return std::make_unique<Q7ModelSprite>();
        otherKind = true;
        return nullptr;
    };
    auto data = std::make_unique<Q7SpriteData>();
    status = Q7Model::createFromStream(stream, makeSprite, data->model);
    if (otherKind)
        engineLog().error("Can't create sprite [%s]: resource not found", name ? name : "");
    return status < 0 ? nullptr : std::move(data);
}

void Q7SpriteData::releaseHeader(const char* name)
{
    if (model)
        model->releaseData(name);
}

Q7ModelSprite* Q7SpriteData::sprite() const
{
    if (!model || model->kind() != Q7ModelSprite::Kind)
        return nullptr;
    return static_cast<Q7ModelSprite*>(model.get());
}

Q7ModelSprite* SpriteDataSlot::data()
{
    if (!entry.has(ResourceEntryBase::headerLoaded) && !entry.loadHeader())
        return nullptr;
    return entry.data ? entry.data->sprite() : nullptr;
}

SpriteDataManager::SpriteDataManager(const ResourceServices& services)
    : Q7ResourceManager(resourcekinds::Sprite, services)
{
}

SpriteDataManager::~SpriteDataManager()
{
    releaseAll();
}
