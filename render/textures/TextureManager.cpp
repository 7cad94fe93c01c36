// The texture registry: lookups, reference counting, creation and release
// passes, the cache tick and external imports.

#include "render/textures/TextureManager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/FilePackageDBData.h"
#include "core/LoadProgress.h"
#include "core/Logger.h"
#include "core/Time.h"
#include "render/TextureHandlerRef.h"
#include "render/textures/DXCompressedPackedTextureHandler.h"
#include "render/textures/DXFileTextureHandler.h"

namespace {

constexpr int32_t ProgressDeviceTextures = 14;
constexpr int32_t ProgressReleasing = 0;

bool inPackages(FilePackageData* packages, const char* extension, const std::string& name)
{
    return packages && packages->find(extension, name.c_str(), "") != 0;
}

// A path from data stays inside its folder: no parent steps, no root.
bool staysInside(std::string_view name)
{
    // An empty name, a leading slash or backslash and a colon anywhere are refused outright, so a
    // drive prefix such as "C:" never gets as far as being joined to a folder.
    if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') != std::string_view::npos)
        return false;
    // Each piece between slashes is compared whole: "a/../b" gives "a", then "..", and is refused,
    // while "a..b" is a single piece and passes. The loop bound includes the size itself, so a
    // trailing slash yields one last empty piece, and substr is never given a start beyond the
    // end.
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

TextureManager::TextureManager(TextureServices services) : services_(std::move(services))
{
    // One handler, made here and kept out of the registry, serves as the non-null answer to every
    // probe for a name that could be created. Callers may test it against null but must not attach
    // it.
    probeAnswer_ = std::make_unique<DXPackedTextureHandler>(*this, "");
}

TextureManager::~TextureManager() { destroyAll(); }

double TextureManager::now() const { return services_.clock ? services_.clock->time : 0.0; }

void TextureManager::setDevice(gfx::Device* device, TextureAdapter adapter)
{
    // Only the two values are stored. Textures already made are neither released nor made again
    // here.
    device_ = device;
    adapter_ = adapter;
}

std::size_t TextureManager::position(std::string_view name) const
{
    // Bisection works only while the list stays sorted by nameView, so every insertion must go in
    // at the place found here. With "a" and "c" registered, "b" gives 1 and "d" gives 2, the size;
    // callers therefore check both the bound and the name before taking the place as a hit.
    const auto place = std::lower_bound(handlers_.begin(), handlers_.end(), name,
                                        [](const std::unique_ptr<DXTextureHandler>& handler, std::string_view wanted) {
                                            return handler->nameView() < wanted;
                                        });
    return static_cast<std::size_t>(place - handlers_.begin());
}

bool TextureManager::insert(std::unique_ptr<DXTextureHandler> handler)
{
    // When the name is taken, the handler passed in is destroyed on return, since the argument
    // owns it.
    const std::size_t at = position(handler->nameView());
    if (at < handlers_.size() && handlers_[at]->nameView() == handler->nameView())
        return false;
    handlers_.insert(handlers_.begin() + static_cast<std::ptrdiff_t>(at), std::move(handler));
    return true;
}

TextureManager::Mark TextureManager::mark() const
{
    Mark mark;
    mark.handlers.reserve(handlers_.size());
    // Names are copied rather than viewed, because a handler may be destroyed before the mark is
    // restored.
    for (const auto& handler : handlers_)
        mark.handlers.emplace_back(std::string(handler->nameView()), handler->hasTexture());
    return mark;
}

void TextureManager::restoreMark(const Mark& mark)
{
    // Walks the registry and the mark side by side, once. If the mark holds A without a texture
    // and C, and the registry now holds A with one, B and C, all unreferenced, then A releases its
    // texture, B is destroyed and C stays.
    std::size_t marked = 0;
    for (auto at = handlers_.begin(); at != handlers_.end();) {
        DXTextureHandler& handler = **at;
        const std::string_view name = handler.nameView();
        // Both lists are sorted by name: skip the marked handlers gone since.
        while (marked < mark.handlers.size() && std::string_view(mark.handlers[marked].first) < name)
            ++marked;
        const bool known = marked < mark.handlers.size() && mark.handlers[marked].first == name;
        if (handler.refCount > 0) {
            ++at;
            continue;
        }
        if (!known) {
            handler.releaseAll();
            at = handlers_.erase(at);
            continue;
        }
        if (!mark.handlers[marked].second && handler.hasTexture())
            handler.releaseAll();
        ++at;
    }
    // Erasing shortens the list, so the cache tick's cursor may now lie past its end.
    if (cursor_ >= count())
        cursor_ = 0;
}

DXTextureHandler* TextureManager::lookup(std::string_view name, int32_t kind, bool probe)
{
    // The search uses the name cut to MaxName, so an overlong name finds the same handler each
    // time, and two names that differ only beyond that length share one.
    const std::string_view key = name.substr(0, std::min(name.size(), DXTextureHandler::MaxName));
    const std::size_t at = position(key);
    if (at < handlers_.size() && handlers_[at]->nameView() == key)
        return handlers_[at].get();
    const std::string text(key);
    if (kind == KindAny) {
        if (inPackages(services_.packages, ".dds", text))
            kind = texturekind::Flat;
        else if (inPackages(services_.packages, ".jpg", text) || inPackages(services_.packages, ".png", text) ||
                 inPackages(services_.packages, ".bik", text))
            // A movie plays on the texture of an image pair, with or without a still image.
            kind = KindImagePair;
        else
            return nullptr;
    }
    std::unique_ptr<DXTextureHandler> made;
    if (kind == texturekind::Flat || kind == texturekind::Cube) {
        if (probe)
            return probeAnswer_.get();
        made = std::make_unique<DXPackedTextureHandler>(*this, text);
    } else if (kind == KindImagePair) {
        if (probe)
            return probeAnswer_.get();
        made = std::make_unique<DXCompressedPackedTextureHandler>(*this, text);
    } else {
        return nullptr;
    }
    DXTextureHandler* handler = made.get();
    // Reuses the place found before the handler was made; nothing may change the registry in
    // between, or the sort order breaks.
    handlers_.insert(handlers_.begin() + static_cast<std::ptrdiff_t>(at), std::move(made));
    return handler;
}

bool TextureManager::createOnAttach(DXTextureHandler& handler)
{
    // True here means "nothing failed", not "a texture exists". Before an allocateAll pass,
    // creation is left to that pass; a Manual handler is never made here; with caching on, one
    // whose lastUse is still negative waits.
    if (handler.hasTexture() || !allocated_ || (handler.creationFlags & texturecreate::Manual))
        return true;
    if (handler.lastUse < 0.0 && config_.caching)
        return true;
    if (!handler.allocate())
        return false;
    handler.releaseTime = 0.0;
    return true;
}

bool TextureManager::attach(TextureHandlerRef& reference, uint32_t creationFlags, DXTextureHandler* handler,
                            int32_t index)
{
    if (!handler)
        return false;
    DXTextureHandler** slot = reference.slot(index);
    if (slot && *slot)
        return engineLog().systemError(" Texture [%s] already allocated. Possible reference overload",
                                       reference.name());
    if (handler->kind == texturekind::Unknown)
        handler->kind = reference.kind;
    // Only the first holder's creation flags count; later references share the handler as it was
    // set up.
    if (handler->refCount == 0 && creationFlags != 0)
        handler->creationFlags |= creationFlags;
    // Creation comes before the count and the slot are touched, so a failure leaves the reference
    // empty and the handler's count unchanged.
    if (!createOnAttach(*handler))
        return false;
    ++handler->refCount;
    if (!slot) {
        reference.frames.resize(static_cast<std::size_t>(index), nullptr);
        // The slot is asked for again because the resize may have moved the frames.
        slot = reference.slot(index);
    }
    *slot = handler;
    return true;
}

bool TextureManager::attachByName(TextureHandlerRef& reference, uint32_t creationFlags, int32_t index,
                                  std::string_view name)
{
    if (!reference.used)
        return false;
    // The ImagePair flag settles the kind without asking the packages; otherwise their contents
    // decide. The handler found or made stays registered even if the attach then fails.
    const int32_t kind = (creationFlags & texturecreate::ImagePair) ? KindImagePair : KindAny;
    DXTextureHandler* handler = lookup(name, kind, false);
    return handler && attach(reference, creationFlags, handler, index);
}

bool TextureManager::detach(DXTextureHandler* handler, int32_t index, TextureHandlerRef& reference, bool release)
{
    DXTextureHandler** slot = reference.slot(index);
    if (!handler || !slot || *slot != handler)
        return engineLog().systemError("Texture [%s] not attached to [%s]", reference.resolvedName(),
                                       handler ? handler->name() : "");
    *slot = nullptr;
    // The handler stays registered at zero references. Without the release flag its texture stays
    // too, until the cache tick finds it idle for long enough.
    if (--handler->refCount <= 0) {
        handler->refCount = 0;
        if (release)
            handler->releaseAll();
    }
    return true;
}

bool TextureManager::allocateAll(bool all, LoadProgress* progress)
{
    // With caching on, a handler qualifies only once its lastUse is no longer negative; one still
    // waiting for its first use is left out.
    const auto candidate = [this](const DXTextureHandler& handler) {
        return handler.refCount >= 1 && !handler.hasTexture() && !(handler.creationFlags & texturecreate::Manual) &&
               (handler.lastUse >= 0.0 || !config_.caching);
    };
    int32_t total = 0;
    for (const auto& handler : handlers_) {
        // A creation that failed on bind may be tried again from here on.
        handler->stateFlags &= ~texturestate::Loading;
        total += candidate(*handler) ? 1 : 0;
    }
    // Keeps the progress division from dividing by zero when there are no candidates.
    total = std::max(total, 1);
    bool ok = true;
    int32_t done = 0;
    for (const auto& handler : handlers_) {
        if (!candidate(*handler) || (!all && !(handler->creationFlags & texturecreate::AlwaysAllocate)))
            continue;
        // A failure is logged and remembered, but the pass goes on to the remaining handlers.
        if (!handler->allocate()) {
            engineLog().systemError("Can't allocate texture handler [%s]", handler->name());
            ok = false;
        }
        // Reported before counting, so four candidates give 0, 0.25, 0.5 and 0.75; the call after
        // the loop supplies the final 1.
        if (progress)
            progress->progress(ProgressDeviceTextures, static_cast<float>(done) / static_cast<float>(total));
        ++done;
    }
    if (progress)
        progress->progress(ProgressDeviceTextures, 1.0f);
    // Set even after failures: from now on attaches create textures at once and the cache tick
    // does its work.
    allocated_ = true;
    return ok;
}

void TextureManager::deallocateAll()
{
    if (resourceLog_)
        engineLog().systemInfo("Deallocate all textures");
    // Releases regardless of reference counts. Handlers and references stay in place, so a later
    // allocateAll can make the textures again.
    for (const auto& handler : handlers_)
        handler->releaseAll();
    allocated_ = false;
}

void TextureManager::releaseUnreferenced(LoadProgress* progress)
{
    std::vector<DXTextureHandler*> pending;
    for (const auto& handler : handlers_) {
        if (!handler->hasTexture() && handler->refCount == 0)
            pending.push_back(handler.get());
    }
    const float step = pending.empty() ? 1.0f : 1.0f / static_cast<float>(pending.size());
    for (std::size_t i = 0; i < pending.size(); ++i) {
        pending[i]->releaseAll();
        pending[i]->releaseTime = 0.0;
        if (progress)
            progress->progress(ProgressReleasing, static_cast<float>(i + 1) * step);
    }
    if (progress)
        progress->progress(ProgressReleasing, 1.0f);
    allocated_ = false;
}

void TextureManager::update()
{
    if (!services_.clock)
        return;
    tickAccumulator_ += services_.clock->delta;
    if (tickAccumulator_ < 1.0)
        return;
    // The remainder carries over, so 1.25 leaves 0.25 and passes keep to about one a second. After
    // a long frame, above 2, it is dropped so that no run of catch-up passes follows.
    tickAccumulator_ = tickAccumulator_ > 2.0 ? 0.0 : tickAccumulator_ - 1.0;
    const double time = now();
    // Each pass resumes where the last one stopped: 120 handlers take three passes to go round, so
    // an expiry can be noticed a few seconds late. A short list is never visited twice in one
    // pass.
    const int32_t visits = std::min(count(), TickBudget);
    for (int32_t i = 0; i < visits; ++i) {
        if (++cursor_ >= count())
            cursor_ = 0;
        if (!allocated_)
            continue;
        DXTextureHandler& handler = *handlers_[static_cast<std::size_t>(cursor_)];
        handler.stateFlags &= ~texturestate::Loading;
        if (handler.refCount != 0) {
            handler.releaseTime = 0.0;
            if (handler.hasTexture() && config_.caching && !(handler.creationFlags & texturecreate::Manual)) {
                // A texture without a usable stamp is stamped now and so gets the full cacheTime
                // before it can be dropped.
                if (handler.lastUse <= 0.0)
                    handler.lastUse = time;
                // Only the texture goes; the references stay attached and the count is unchanged.
                if (time - handler.lastUse > static_cast<double>(config_.cacheTime))
                    handler.releaseAll();
            }
        } else if (handler.hasTexture()) {
            // Zero means no countdown is running. The first idle visit sets the deadline, keepTime
            // ahead, and a later visit past it releases the texture; a reference gained meanwhile
            // resets it to zero.
            if (handler.releaseTime == 0.0)
                handler.releaseTime = time + static_cast<double>(keepTime);
            if (time > handler.releaseTime) {
                handler.releaseAll();
                handler.releaseTime = 0.0;
            }
        }
    }
}

bool TextureManager::importExternal(std::string_view name, bool report)
{
    const std::string text(name);
    // The bare name is checked before it is joined to the folder and before the disk is touched.
    if (!staysInside(name))
        return engineLog().resourceError("Texture import failed: Expected external texture [%s]", text.c_str());
    std::string path = services_.executableFolder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    // Backslashes become slashes, so with the folder "/game" the name "tex\a.dds" gives
    // "/game/tex/a.dds".
    for (char c : name)
        path += c == '\\' ? '/' : c;
    const std::string key = DXFileTextureHandler::keyOf(path);
    // The probe creates nothing, yet it also answers for names the packages could supply, so an
    // external file cannot take the place of a packed texture.
    if (lookup(key, KindAny, true))
        return engineLog().error("Can't register external texture [%s]: Texture already registered in game DB",
                                 text.c_str());
    std::error_code error;
    // With the error code argument a missing or unreadable path gives false instead of throwing.
    if (!std::filesystem::is_regular_file(path, error)) {
        if (report)
            engineLog().resourceError("Texture import failed: Expected external texture [%s]", path.c_str());
        return false;
    }
    engineLog().resourceInfo("Import external texture [%s].", text.c_str());
    return insert(std::make_unique<DXFileTextureHandler>(*this, path));
}

void TextureManager::destroyAll()
{
    // Textures are released while all handlers still exist; only then are the handlers destroyed.
    for (const auto& handler : handlers_)
        handler->releaseAll();
    handlers_.clear();
    cursor_ = 0;
}
