// Model data files: the input is a 32-bit length, that many bytes of ".mh4"
// header and the rest as ".mx4" data. A header that reads is written back and
// must read and write again byte for byte; so must the data part read after it.
// Both files are then packed and drawn as the engine does: a model of them is
// made on a render core over the null device and pushed (its meshes and
// materials allocated), marked in view as the frame's visibility update marks
// it, queued and drawn for one frame, popped and released with its data.

#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "fuzz/RenderWorld.h"
#include "model/Model.h"
#include "model/Q7ModelDefault.h"

namespace {

std::unique_ptr<Q7Model> makeDefault(uint32_t kind)
{
    return kind == Q7ModelDefault::Kind ? std::make_unique<Q7ModelDefault>(nullptr) : nullptr;
}

// Reads a header into `out`; the bytes read or a negative result.
int readHeader(DataStream& stream, std::unique_ptr<Q7Model>& out)
{
    if (out)
        out->release("");
    return Q7Model::createFromStream(stream, makeDefault, out);
}

// The packed files as a model of the world's scene: pushed, one frame drawn, popped.
void drawModelFiles(const fuzzsupport::Bytes& header, const fuzzsupport::Bytes& data)
{
    fuzzsupport::RenderWorld& world = fuzzsupport::RenderWorld::instance();
    world.writeModel(header, data);
    {
        std::unique_ptr<Model> model =
            Model::create(world.models().request(fuzzsupport::RenderWorld::ModelName, false), &world.scene,
                          "fuzz_model", false);
        if (model && model->initialize(Matrix43::identity(), 0)) {
            model->push();
            model->flags |= modelflag::InView;
            for (auto& element : model->elements) {
                element->flags |= elementstate::InView;
                for (ModelElementLod& level : element->lods)
                    for (auto& material : level.materials)
                        material->inView = true;
            }
            model->refreshElementBounds();
            model->updateElementBones();
            const Matrix43 camera = Matrix43::identity();
            world.render.context().update(&camera);
            world.render.context().render();
            if (model->hasFlag(modelflag::Registered))
                model->pop(0);
        }
    }
    world.models().releaseAll();
    world.endInput();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    uint32_t headerSize = 0;
    if (size < sizeof headerSize)
        return 0;
    std::memcpy(&headerSize, data, sizeof headerSize);
    data += sizeof headerSize;
    size -= sizeof headerSize;
    if (headerSize > size)
        headerSize = static_cast<uint32_t>(size);
    {
        std::unique_ptr<Q7Model> model;
        fuzzsupport::checkRoundTrip(
            data, headerSize, [&](DataStream& s) { return readHeader(s, model); },
            [&](DataStream& s) { return model->writeToStream(s); }, "model header");
        if (model) {
            fuzzsupport::checkRoundTrip(
                data + headerSize, size - headerSize, [&](DataStream& s) { return model->readBody(s, false); },
                [&](DataStream& s) { return model->writeBody(s, false); }, "model data");
            model->release("");
        }
    }
    drawModelFiles(fuzzsupport::Bytes(data, data + headerSize), fuzzsupport::Bytes(data + headerSize, data + size));
    fuzzsupport::endInput();
    return 0;
}
