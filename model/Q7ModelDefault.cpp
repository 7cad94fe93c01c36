#include "model/Q7ModelDefault.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "core/XmlDocument.h"
#include "render/LightDataManager.h"
#include "render/RenderCore.h"

namespace {

// The least bytes a stored record takes, to check counts against the bytes left.
constexpr uint64_t MinElementBytes = 4 + 1 + 4;
constexpr uint64_t MinLightBytes = 146;
constexpr uint64_t MinActionBytes = 2 + 48 + 12 + 12 + 2;
constexpr const char* HideSuffix = "_hide";
constexpr std::size_t HideSuffixLength = 5;

void lowerField(char (&field)[128])
{
    // Raw records may lack a terminator inside their field.
    field[127] = '\0';
    for (char& c : field)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

void writeParticleLinkXml(XmlNode& parent, const ParticleLink& record, int index)
{
    XmlNode& node = parent.addChild("particle");
    node.setAttribute("No", "%i", index);
    node.setAttribute("name", "%s", record.name);
    node.setAttribute("particle", "%s", record.particle);
    node.setAttribute("bone", "%s", record.bone);
    Matrix43::writeXml("local", node, record.local);
    writeVectorXml("size", node, record.size);
}

Q7ModelDefault::~Q7ModelDefault()
{
    if (!elements.empty())
        engineLog().error(" Q7Model not all elements released");
    if (!lights.empty())
        engineLog().error(" Q7Model not all lights released");
    elements.clear();
    lights.clear();
}

int Q7ModelDefault::readBody(DataStream& stream, bool header)
{
    int total = 0;
    if (header) {
        uint32_t count = 0;
        if (!streamio::accumulate(total, properties.read(stream)) ||
            !streamio::accumulate(total, streamio::read(stream, count)))
            return total;
        if (!streamio::countFits(stream, count, MinElementBytes))
            return -1;
        elements.resize(count);
        for (auto& element : elements) {
            if (!element)
                element = std::make_unique<ModelDataElement>();
        }
        if (!streamio::accumulate(total, streamio::read(stream, count)))
            return total;
        lights.clear();
        if (!streamio::countFits(stream, count, MinLightBytes))
            return -1;
        for (uint32_t k = 0; k < count; ++k) {
            std::unique_ptr<Q7Light> light;
            if (!streamio::accumulate(total, Q7Light::read(stream, light))) {
                lights.clear();
                return -1;
            }
            lights.push_back(std::move(light));
        }
        if (!streamio::accumulate(total, streamio::readCounted(stream, particles)))
            return total;
        for (ParticleLink& link : particles) {
            lowerField(link.name);
            lowerField(link.particle);
            lowerField(link.bone);
        }
    }
    for (auto& element : elements) {
        if (!streamio::accumulate(total, readElement(stream, *element, header)))
            return total;
    }
    uint32_t count = 0;
    if (!streamio::accumulate(total, streamio::read(stream, count)))
        return total;
    if (!streamio::countFits(stream, count, MinActionBytes))
        return -1;
    std::vector<ModelActionRecord> read(count);
    for (ModelActionRecord& action : read) {
        if (!streamio::accumulate(total, action.read(stream)))
            return total;
    }
    actions = std::move(read);
    return total;
}

int Q7ModelDefault::readElement(DataStream& stream, ModelDataElement& element, bool header)
{
    uint32_t magic = 0;
    int total = streamio::read(stream, magic);
    if (total < 0)
        return total;
    if (magic != ModelDataElement::Magic)
        return -1;
    if (!streamio::accumulate(total, streamio::readString8(stream, element.name)) ||
        !streamio::accumulate(total, streamio::read(stream, element.flags)))
        return total;
    for (Q7Mesh& mesh : element.lods) {
        if (!streamio::accumulate(total, mesh.read(stream, (element.flags & elementflag::Cloth) != 0, header)))
            return total;
    }
    if (element.flags & elementflag::Extra)
        streamio::accumulate(total, streamio::read(stream, element.extra));
    return total;
}

int Q7ModelDefault::writeBody(DataStream& stream, bool header) const
{
    int total = 0;
    if (header) {
        if (!streamio::accumulate(total, properties.write(stream)) ||
            !streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(elements.size()))) ||
            !streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(lights.size()))))
            return total;
        for (const auto& light : lights) {
            if (!streamio::accumulate(total, light->write(stream)))
                return total;
        }
        if (!streamio::accumulate(total, streamio::writeCounted(stream, particles)))
            return total;
    }
    for (const auto& element : elements) {
        if (!streamio::accumulate(total, writeElement(stream, *element, header)))
            return total;
    }
    if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(actions.size()))))
        return total;
    for (const ModelActionRecord& action : actions) {
        if (!streamio::accumulate(total, action.write(stream)))
            return total;
    }
    return total;
}

int Q7ModelDefault::writeElement(DataStream& stream, const ModelDataElement& element, bool header) const
{
    uint32_t flags = element.flags & ~elementflag::NoRootBone;
    for (const Q7Mesh& mesh : element.lods) {
        if (mesh.bones.empty() || std::strncmp(mesh.bones[0].name, "root", MeshBone::NameSize) != 0)
            flags |= elementflag::NoRootBone;
        if (!mesh.clothRecords.empty())
            flags |= elementflag::Cloth;
    }
    std::string_view name(element.name, strnlen(element.name, sizeof element.name));
    if (name.size() >= HideSuffixLength && name.ends_with(HideSuffix)) {
        flags |= elementflag::Hidden;
        name.remove_suffix(HideSuffixLength);
    }
    int total = streamio::writeAll(stream, ModelDataElement::Magic);
    if (total < 0 || !streamio::accumulate(total, streamio::writeString8(stream, name)) ||
        !streamio::accumulate(total, streamio::write(stream, flags)))
        return total;
    for (const Q7Mesh& mesh : element.lods) {
        if (!streamio::accumulate(total, mesh.write(stream, (flags & elementflag::Cloth) != 0, header)))
            return total;
    }
    if (flags & elementflag::Extra)
        streamio::accumulate(total, streamio::write(stream, element.extra));
    return total;
}

bool Q7ModelDefault::allocate(const char* resourceName)
{
    if (allocated)
        return engineLog().error(" model data already allocated. Deallocate first");
    bool ok = true;
    for (auto& element : elements) {
        bool elementOk = true;
        for (Q7Mesh& mesh : element->lods) {
            if (mesh.has(meshflag::Empty))
                continue;
            if (!render_ || !mesh.allocateAll(*render_, resourceName, element->name)) {
                engineLog().error("Can't allocate element [%s]", element->name);
                elementOk = false;
            }
        }
        if (!elementOk) {
            engineLog().error("Failed allocation mesh for model [%s]", element->name);
            ok = false;
        }
    }
    // A level that failed stays undrawn; the data still counts as allocated.
    allocated = true;
    return ok;
}

bool Q7ModelDefault::deallocate()
{
    allocated = false;
    for (auto& element : elements) {
        for (Q7Mesh& mesh : element->lods) {
            if (!mesh.has(meshflag::Empty))
                mesh.deallocate();
        }
    }
    return true;
}

void Q7ModelDefault::tick()
{
    if (!render_)
        return;
    const double now = render_->textures().now();
    for (auto& element : elements) {
        for (Q7Mesh& mesh : element->lods)
            mesh.tick(*render_, now);
    }
}

bool Q7ModelDefault::loadLights(const char* resourceName)
{
    LightDataManager* manager = render_ ? render_->lights() : nullptr;
    bool ok = true;
    for (std::size_t k = 0; k < lights.size(); ++k) {
        if (!lights[k])
            continue;
        if (!manager || !manager->registerLight(resourceName, static_cast<int>(k), *lights[k]))
            ok = false;
    }
    return ok;
}

bool Q7ModelDefault::validateTextures()
{
    if (!render_)
        return false;
    bool ok = true;
    for (auto& element : elements) {
        for (Q7Mesh& mesh : element->lods) {
            if (!mesh.validateTextures(render_->textures())) {
                engineLog().error("Ca't validate textures for element [%s]", element->name);
                ok = false;
            }
        }
    }
    return ok;
}

Vector Q7ModelDefault::boxSize() const
{
    Vector low{10000.0f, 10000.0f, 10000.0f};
    Vector high{-10000.0f, -10000.0f, -10000.0f};
    for (const auto& element : elements) {
        for (const Q7Mesh& mesh : element->lods) {
            if (mesh.has(meshflag::Empty))
                continue;
            const Vector& centre = mesh.placement.translation();
            const Vector& extent = mesh.box.halfExtents;
            low = {std::min(low.x, centre.x - extent.x), std::min(low.y, centre.y - extent.y),
                   std::min(low.z, centre.z - extent.z)};
            high = {std::max(high.x, centre.x + extent.x), std::max(high.y, centre.y + extent.y),
                    std::max(high.z, centre.z + extent.z)};
        }
    }
    return high - low;
}

bool Q7ModelDefault::release(const char* resourceName)
{
    bool clean = true;
    if (allocated) {
        clean = engineLog().error(" Q7Model is allocated at this time. Can't release. Deallocate first.");
        deallocate();
    }
    properties.clear();
    TextureManager* textures = render_ ? &render_->textures() : nullptr;
    for (auto& element : elements) {
        for (int level = 0; level < ModelDataElement::LevelCount; ++level) {
            Q7Mesh& mesh = element->lods[static_cast<std::size_t>(level)];
            if (mesh.has(meshflag::Allocated)) {
                clean = engineLog().error(
                    " Model element [%s] lod %i is'nt deallocated. Deallocate element before releasing object",
                    element->name, level);
                mesh.deallocate();
            }
            mesh.release(3, textures);
        }
    }
    elements.clear();
    lights.clear();
    particles.clear();
    actions.clear();
    return clean;
}

void Q7ModelDefault::writeXml(XmlNode& parent) const
{
    XmlNode& node = parent.addChild("model");
    node.setAttribute("type", "%s", KindNames[Kind]);
    const Vector size = boxSize();
    XmlNode& box = node.addChild("BBOXsize");
    box.setAttribute("length", "%5.4f", size.x);
    box.setAttribute("height", "%5.4f", size.y);
    box.setAttribute("width", "%5.4f", size.z);
    const Vector source = sourcePosition();
    XmlNode& position = node.addChild("source-position");
    position.setAttribute("x", "%f", source.x);
    position.setAttribute("y", "%f", source.y);
    position.setAttribute("z", "%f", source.z);
    if (!actions.empty()) {
        XmlNode& zone = node.addChild("action_zone");
        zone.setAttribute("count", "%i", static_cast<int>(actions.size()));
        for (std::size_t i = 0; i < actions.size(); ++i)
            actions[i].writeXml(zone, static_cast<int>(i));
    }
    properties.writeXml(node);
    node.addChild("elements");
    XmlNode& lightsNode = node.addChild("lights");
    for (std::size_t i = 0; i < lights.size(); ++i)
        lights[i]->writeXml(lightsNode, static_cast<int>(i));
    XmlNode& particlesNode = node.addChild("particles");
    for (std::size_t i = 0; i < particles.size(); ++i)
        writeParticleLinkXml(particlesNode, particles[i], static_cast<int>(i));
}

MeshSkinnedInstance* Q7ModelDefault::requestSkinnedInstance(int elementIndex, int level)
{
    if (elementIndex < 0 || static_cast<std::size_t>(elementIndex) >= elements.size() || level < 0 ||
        level >= ModelDataElement::LevelCount)
        return nullptr;
    return elements[static_cast<std::size_t>(elementIndex)]->lods[static_cast<std::size_t>(level)].addSkinnedInstance();
}
