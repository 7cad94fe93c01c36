#include "model/ModelElement.h"

#include "core/CoreServices.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "model/Model.h"
#include "model/Q7ModelDefault.h"

namespace {

// The debug switch of the resource log also names hidden custom elements.
bool debugLog()
{
    return (engineDebugFlags() & debugflags::ResourceLog) != 0;
}

} // namespace

ModelElement::ModelElement(Model& owner, int elementIndex) : model(owner), index(elementIndex)
{
    const Q7ModelDefault* data = model.modelData();
    if (!data || index < 0 || index >= static_cast<int>(data->elements.size()))
        return;
    const ModelDataElement& record = *data->elements[static_cast<std::size_t>(index)];
    flags |= elementstate::Shown;
    if (record.flags & elementflag::NoRootBone)
        model.flags |= modelflag::Animated;
    lights.clear();
    if (record.flags & elementflag::Hidden) {
        flags &= ~elementstate::Shown;
        if (debugLog())
            engineLog().info("Hide custom model [%s] element [%s]", model.name(), record.name);
    }
}

ModelElement::~ModelElement() = default;

void ModelElement::setTextureSet(int32_t set)
{
    flags = (flags & ~elementstate::TextureSetMask) | (static_cast<uint32_t>(set) << elementstate::TextureSetShift);
}

const char* ModelElement::getName() const
{
    const Q7ModelDefault* data = model.modelData();
    if (!data || index < 0 || index >= static_cast<int>(data->elements.size()))
        return "NULL";
    return data->elements[static_cast<std::size_t>(index)]->name;
}

int ModelElement::write(DataStream& stream) const
{
    return streamio::writeAll(stream, flags, lod);
}

int ModelElement::read(DataStream& stream)
{
    const int total = streamio::readAll(stream, flags, lod);
    lights.clear();
    flags &= ~(elementstate::Allocated | elementstate::Highlighted | elementstate::StaticInstance);
    return total;
}
