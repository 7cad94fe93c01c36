/*
 * Binds model data to the resource template: createFromHeader turns a stream into a model, and the
 * later steps of reading, allocating, ticking and releasing are passed on to it. Without a model
 * the steps that report a result report failure and the rest do nothing. The slot and manager
 * destructors undo what is still registered or held.
 */
#include "model/ModelDataManager.h"

#include "model/Q7ModelDefault.h"
#include "render/RenderCore.h"

std::unique_ptr<Q7ModelData> Q7ModelData::createFromHeader(DataStream& stream, const char* name, int& status,
                                                           RenderCore& render)
{
    auto data = std::make_unique<Q7ModelData>();
    auto makeModelData = [&render](uint32_t kind) -> std::unique_ptr<Q7Model> {
        if (kind == Q7ModelDefault::Kind)
            return std::make_unique<Q7ModelDefault>(&render);
        return nullptr;
    };
    // On a negative status the half-built data is destroyed with its unique_ptr, and the caller
    // learns the reason from status alone.
    status = Q7Model::createFromStream(stream, makeModelData, data->model);
    if (status < 0)
        return nullptr;
    if (Q7ModelDefault* model = data->defaultModel())
        model->loadLights(name);
    return data;
}

int Q7ModelData::readData(DataStream& stream, int, const char*)
{
    return model ? model->readBody(stream, false) : -1;
}

bool Q7ModelData::allocate(const char* name)
{
    if (!model)
        return false;
    model->allocate(name);
    return model->allocated;
}

void Q7ModelData::deallocate(bool)
{
    if (model)
        model->deallocate();
}

void Q7ModelData::releaseHeader(const char* name)
{
    if (model)
        model->release(name);
}

void Q7ModelData::tickAllocated()
{
    if (model && model->allocated)
        model->tick();
}

Q7ModelDefault* Q7ModelData::defaultModel() const
{
    // The kind test must come first, since static_cast checks nothing itself.
    return model && model->kind() == Q7ModelDefault::Kind ? static_cast<Q7ModelDefault*>(model.get()) : nullptr;
}

ModelDataSlot::~ModelDataSlot()
{
    // The context lists the address of renderEntry, a member about to be destroyed, so it has to
    // be taken out here.
    if (renderEntry.context && entry.owner)
        entry.owner->context().releaseRenderObject(&renderEntry);
}

ModelDataManager::ModelDataManager(const ResourceServices& services, RenderCore& render)
    : Q7ResourceManager(resourcekinds::Model, services, render)
{
}

ModelDataManager::~ModelDataManager()
{
    releaseAll();
}

ModelDataManager* modelDataManager(RenderCore& render)
{
    return static_cast<ModelDataManager*>(render.modelData());
}
