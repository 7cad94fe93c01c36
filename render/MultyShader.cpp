// The permutation families: loading, selection, and each family's names,
// numbering, validity and enumeration order.

#include "render/MultyShader.h"

#include <algorithm>
#include <initializer_list>
#include <span>

#include "render/ShaderCore.h"

namespace {

// One switch of an enumeration: the value it moves and how many values it takes.
struct Digit {
    // Points into the family's own setup, so stepping a digit changes the current combination in
    // place, and the validity test and the index methods see the new value at once.
    int32_t* value;
    int32_t count;
};

// Odometer over the digits, the first changing fastest. With `first` every digit
// is zeroed and that combination is taken, tested only when `testFirst` is set.
// Stops at the first valid combination; false once the last digit wraps.
template <typename Valid>
bool enumerate(std::initializer_list<Digit> digits, bool first, bool testFirst, Valid valid)
{
    // Without `first` the odometer goes on from whatever the fields hold, so the setup must not be
    // changed between two calls of one enumeration.
    if (first) {
        for (const Digit& d : digits)
            *d.value = 0;
        if (!testFirst || valid())
            return true;
    }
    for (;;) {
        bool carry = true;
        for (const Digit& d : digits) {
            // With counts 2 and 3, the step from (1, 0) wraps the first digit to 0 and carries
            // into the second, giving (0, 1). A digit that does not wrap ends the step, and the
            // later digits keep their values.
            if (++*d.value < d.count) {
                carry = false;
                break;
            }
            *d.value = 0;
        }
        // A carry out of the last digit means each digit has just been reset, so a finished
        // enumeration leaves its switches at zero. The pixel enumerations that follow rely on this
        // for switches they do not step themselves.
        if (carry)
            return false;
        if (valid())
            return true;
    }
}

// One place of an entry number: the switch value and its radix.
struct Place {
    int32_t value;
    int32_t radix;
};

// The mixed-radix number of the places, most significant first; -1 when a value
// is outside its radix, so no combination reaches past its table.
int64_t entryNumber(std::initializer_list<Place> places)
{
    // For the places {2, 5} and {3, 8} the number goes 0, then 0 * 5 + 2 = 2, then 2 * 8 + 3 = 19.
    // The largest result is the product of the radices minus one, so a family's table size has to
    // equal that product.
    int64_t number = 0;
    for (const Place& p : places) {
        if (p.value < 0 || p.value >= p.radix)
            return -1;
        number = number * p.radix + p.value;
    }
    return number;
}

// A switch value limited to `cap` from above; negative values stay out of range.
int32_t capped(int32_t value, int32_t cap)
{
    // Merges all values above the cap into the cap's entry: with a cap of 1, SPECULAR 2 is
    // numbered as 1. Raising a cap means raising the matching radix and table size too.
    return std::min(value, cap);
}

using Fragments = std::span<const char* const>;

// In these tables the position of a text is the switch value it stands for, so reordering or
// inserting texts changes the names built for existing combinations.
constexpr const char* Bones[] = {"-", "-1", "-2", "-3", "-4"};
constexpr const char* Terrain[] = {"", "-T", "-T2"};
constexpr const char* EnvMap[] = {"", "VE", "VEm", "RE", "REm"};
constexpr const char* Light[] = {"", "+P", "+D"};
constexpr const char* LightMask[] = {"", "+msk"};
constexpr const char* Ambient[] = {"", "[B]", "[T]", "[Lm]", "[S]", "[U]"};
constexpr const char* Specular[] = {"", "S", "Sm"};
constexpr const char* NormalMap[] = {"", "N"};
constexpr const char* Parallax[] = {"", "#", "#o", "#r"};
constexpr const char* LightMode[] = {"", "+A", "+Am"};
constexpr const char* Depth[] = {"", "-DoF"};
constexpr const char* Wave[] = {"", "-wave1", "-wave2"};
// Unlike most tables, this one has no empty text at 0, so a water name shows its surface even when
// the other switches are zero.
constexpr const char* Water[] = {"-river", "-lake", "-ocean"};
constexpr const char* VertexDebug[] = {"-dTangent", "-dBinormal", "-dNormal", "-dLight",
                                       "-dEye",     "-dCT",       "-dCB",     "-dCN"};

struct Fragment {
    Fragments texts;
    int32_t value;
};

// The start text and the fragment of each switch value, cut to the name length.
std::string composeName(const char* start, std::initializer_list<Fragment> fragments)
{
    std::string name = start;
    for (const Fragment& f : fragments) {
        // A value outside its table adds nothing instead of failing. vertexName of the water
        // families uses this on purpose, passing -1 to leave a switch out.
        if (f.value >= 0 && static_cast<std::size_t>(f.value) < f.texts.size())
            name += f.texts[static_cast<std::size_t>(f.value)];
    }
    if (name.size() > Shader::MaxNameLength)
        name.resize(Shader::MaxNameLength);
    return name;
}

void addSwitches(ShaderCore& core, std::initializer_list<std::pair<const char*, int32_t>> switches)
{
    // The list belongs to the core and is shared by the families, so it is rebuilt before this
    // family's switches go in; otherwise definitions from an earlier load would stay beside them.
    core.rebuildDefines();
    for (const auto& [name, value] : switches)
        core.addDefine(name, std::to_string(value));
}

} // namespace

// Only records the table sizes; no shader is created until a combination is selected or loaded.
// The core is kept by reference and must outlive the family.
MultyShader::MultyShader(ShaderCore& core, int32_t sourceId, int32_t vertexSlot, int32_t pixelSlot,
                         std::size_t vertexEntries, std::size_t pixelEntries)
    : core_(core), sourceId_(sourceId), vertexSlot_(vertexSlot), pixelSlot_(pixelSlot),
      vertexShaders_{vertexEntries, {}, {}}, pixelShaders_{pixelEntries, {}, {}}
{
}

MultyShader::~MultyShader() = default;

Shader* MultyShader::find(const Entries& table, int64_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= table.count)
        return nullptr;
    // Looks up without inserting, so asking for an absent combination does not grow the map as
    // operator[] would.
    const auto found = table.loaded.find(static_cast<std::size_t>(index));
    return found != table.loaded.end() ? found->second.get() : nullptr;
}

std::unique_ptr<Shader>* MultyShader::place(Entries& table, int64_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= table.count)
        return nullptr;
    // Inserts an empty pointer when the combination has none yet, so call this only when a shader
    // is ready to be stored. The address stays good while other entries are added, because
    // std::map does not move its elements.
    return &table.loaded[static_cast<std::size_t>(index)];
}

void MultyShader::select()
{
    // Either call may receive null, when the entry is out of range, refused or cannot be loaded
    // now; the two kinds are resolved independently of each other.
    core_.makeVertexShaderCurrent(entryShader(true));
    core_.makePixelShaderCurrent(entryShader(false));
}

Shader* MultyShader::entryShader(bool vertex)
{
    Entries& table = vertex ? vertexShaders_ : pixelShaders_;
    const int64_t index = vertex ? vertexIndex() : pixelIndex();
    // Checked before any loading, so an out-of-range combination returns null without being noted
    // as refused.
    if (index < 0 || static_cast<std::size_t>(index) >= table.count)
        return nullptr;
    if (Shader* shader = find(table, index))
        return shader;
    const auto entry = static_cast<std::size_t>(index);
    // Refused entries are tested first, so no preparation is done for them. When the preparation
    // itself says no, the entry is not marked as refused and the next selection tries again.
    if (table.refused.contains(entry) || !core_.preparePermutationLoad(vertex ? 0 : 1))
        return nullptr;
    // loadEntry returns false both for a combination the enumeration does not hold and for a
    // failed load; either way the entry is skipped until deleteAll clears the set.
    if (!loadEntry(vertex))
        table.refused.insert(entry);
    // The index was computed from the selected setup, while the shader was stored under the index
    // of the setup loadEntry moved to. The two agree only because loadEntry changes nothing that
    // alters the entry number; a new adjustment there must keep to that.
    return find(table, index);
}

std::unique_ptr<Shader> MultyShader::makeShader(int32_t kind, int32_t slot, const std::string& name) const
{
    const ShaderTable& table = core_.table();
    // The source id comes from the core's table for the slot, not from the family's own sourceId_.
    const int32_t sourceId = kind == Shader::KindVertex ? table.vertex(slot).sourceId : table.pixel(slot).sourceId;
    auto shader = std::make_unique<Shader>();
    shader->setUp(kind, slot, 1, name, sourceId);
    return shader;
}

bool MultyShader::loadCombination(bool vertex, bool pixel, bool force)
{
    // Both shaders are held locally until each requested one has loaded, so a failure leaves the
    // tables as they were. The names are taken from the setup as it stands now, after any
    // adjustment by loadEntry.
    std::unique_ptr<Shader> vertexShader;
    std::unique_ptr<Shader> pixelShader;
    if (vertex)
        vertexShader = makeShader(Shader::KindVertex, vertexSlot_, vertexName());
    if (pixel)
        pixelShader = makeShader(Shader::KindPixel, pixelSlot_, pixelName());

    RenderStateCache& cache = core_.stateCache();
    for (Shader* shader : {vertexShader.get(), pixelShader.get()}) {
        if (!shader)
            continue;
        // Repeated for each shader, so every load starts from a freshly rebuilt define list.
        addDefines();
        core_.countLoad();
        if (!shader->load(core_, force)) {
            // Logged before anything else touches the list, while it still holds the switches of
            // the failed combination.
            core_.logDefines();
            // Both are released, including a vertex shader that loaded well before the pixel
            // shader failed.
            if (vertexShader)
                vertexShader->release(cache);
            if (pixelShader)
                pixelShader->release(cache);
            return false;
        }
    }

    const auto replace = [&cache](std::unique_ptr<Shader>* slot, std::unique_ptr<Shader>& shader) {
        // No place exists for an index out of range. The shader is released, yet the function
        // still returns true, since the load itself succeeded.
        if (!slot) {
            shader->release(cache);
            return;
        }
        // The old shader has to go through release with the state cache first; assigning the
        // pointer would only destroy the object.
        if (*slot)
            (*slot)->release(cache);
        *slot = std::move(shader);
    };
    if (vertexShader)
        replace(place(vertexShaders_, vertexIndex()), vertexShader);
    if (pixelShader)
        replace(place(pixelShaders_, pixelIndex()), pixelShader);
    return true;
}

void MultyShader::releaseDeviceObjects()
{
    // The Shader objects stay in the tables and the refused sets are kept, so entryShader still
    // finds these entries and does not load them again.
    RenderStateCache& cache = core_.stateCache();
    for (auto* table : {&vertexShaders_, &pixelShaders_}) {
        for (auto& [index, shader] : table->loaded) {
            if (shader)
                shader->releaseDeviceObject(cache);
        }
    }
}

void MultyShader::deleteAll()
{
    releaseDeviceObjects();
    RenderStateCache& cache = core_.stateCache();
    for (auto* table : {&vertexShaders_, &pixelShaders_}) {
        for (auto& [index, shader] : table->loaded) {
            if (!shader)
                continue;
            // The core must drop its reference before the table is cleared, or it would go on
            // holding a pointer to a destroyed shader as the current one.
            core_.forgetCurrent(shader.get());
            shader->release(cache);
        }
        table->loaded.clear();
        // Clearing the refused set gives failed combinations another try at their next selection.
        table->refused.clear();
    }
}

std::size_t MultyShader::loadedVertexShaders() const
{
    // Counts filled places instead of taking the map's size, because place can add an empty one.
    return static_cast<std::size_t>(std::count_if(vertexShaders_.loaded.begin(), vertexShaders_.loaded.end(),
                                                  [](const auto& entry) { return entry.second != nullptr; }));
}

std::size_t MultyShader::loadedPixelShaders() const
{
    return static_cast<std::size_t>(std::count_if(pixelShaders_.loaded.begin(), pixelShaders_.loaded.end(),
                                                  [](const auto& entry) { return entry.second != nullptr; }));
}

// ---- MultyShaderDynamic20

MultyShaderDynamic20::MultyShaderDynamic20(ShaderCore& core) : MultyShader(core, 240, 25, 34, 777600, 77760)
{
}

// BONES and WAVE are not tested, so every value of them is accepted with a valid rest. The other
// switches are mostly judged as zero or not; SPECULAR is only ever compared with 0, which is why
// loadEntry can cap it from 2 to 1 without changing the answer.
bool MultyShaderDynamic20::Setup::valid() const
{
    const int32_t a = ambient, d = depth, e = envMap, l = light, m = lightMask, n = normalMap, o = lightMode,
                  p = parallax, s = specular, t = terrain;
    if (a == 2 && t != 0)
        return false;
    // PARALLAX 2 and 3 keep their numbers and name texts but are always rejected, so a valid setup
    // reports shader model 2.0, never 3.0.
    if (p > 1)
        return false;
    // DEPTH 1 stands almost alone: only AMBIENT 0 or 1 may go with it. With 5 BONES and 3 WAVE
    // values that leaves 2 * 5 * 3 = 30 vertex combinations.
    if (d == 1 && (a > 1 || p != 0 || n != 0 || t != 0 || e != 0 || s != 0 || o != 0 || m != 0 || l != 0))
        return false;
    // Parallax excludes an environment map; on terrain it also excludes ambient and light
    // together, though either one alone is accepted.
    if (p == 1 && (e != 0 || (t != 0 && a > 0 && l != 0)))
        return false;
    if (e != 0 && (m != 0 || o == 2 || (l != 0 && t != 0) || (s != 0 && t == 2)))
        return false;
    // Without a light there is nothing for LMASK or LMODE to modify, so both must be 0.
    if (l == 0 && (m != 0 || o != 0))
        return false;
    // Leaves AMBIENT 0 to 3. The index methods still reserve six values, so the entry numbers have
    // gaps here.
    if (a == 4 || a == 5)
        return false;
    // A normal map needs an environment map, a light or AMBIENT 3 beside it.
    if (n != 0 && e == 0 && l == 0 && a != 3)
        return false;
    if (t != 0 && (m != 0 || o == 2))
        return false;
    // Specular needs a light or AMBIENT 3: LIGHT 0 with SPECULAR 1 passes for AMBIENT 3 and fails
    // for AMBIENT 1.
    if (l == 0 && s != 0 && a != 3)
        return false;
    return true;
}

void MultyShaderDynamic20::addDefines()
{
    const Setup& s = setup;
    // Reads the setup during the load, after loadEntry has adjusted it: a vertex entry selected
    // with SPECULAR 2 is loaded with SPECULAR defined as 1.
    addSwitches(core_, {{"BONES", s.bones},
                        {"LIGHT", s.light},
                        {"ENVMAP", s.envMap},
                        {"LMASK", s.lightMask},
                        {"LMODE", s.lightMode},
                        {"AMBIENT", s.ambient},
                        {"SPECULAR", s.specular},
                        {"PARALLAX", s.parallax},
                        {"NORMALMAP", s.normalMap},
                        {"TERRAIN", s.terrain},
                        {"DEPTH", s.depth},
                        {"WAVE", s.wave}});
}

std::string MultyShaderDynamic20::vertexName() const
{
    const Setup& s = setup;
    // BONES 1, LIGHT 1 and SPECULAR 1 with the rest zero give "vs-dyn20-1+PS". BONES 0 still adds
    // its "-".
    return composeName("vs-dyn20", {{Bones, s.bones},
                                    {Terrain, s.terrain},
                                    {EnvMap, s.envMap},
                                    {Light, s.light},
                                    {LightMask, s.lightMask},
                                    {Ambient, s.ambient},
                                    {Specular, s.specular},
                                    {NormalMap, s.normalMap},
                                    {Parallax, s.parallax},
                                    {LightMode, s.lightMode},
                                    {Depth, s.depth},
                                    {Wave, s.wave}});
}

std::string MultyShaderDynamic20::pixelName() const
{
    const Setup& s = setup;
    // BONES and WAVE are left out, as in pixelIndex: pixel shaders do not differ by them, so one
    // serves all their values.
    return composeName("ps-dyn20", {{Terrain, s.terrain},
                                    {EnvMap, s.envMap},
                                    {Light, s.light},
                                    {LightMask, s.lightMask},
                                    {Ambient, s.ambient},
                                    {Specular, s.specular},
                                    {NormalMap, s.normalMap},
                                    {Parallax, s.parallax},
                                    {LightMode, s.lightMode},
                                    {Depth, s.depth}});
}

int64_t MultyShaderDynamic20::vertexIndex() const
{
    // The radices multiply to 777600, the vertex table size given to the constructor. LIGHT 1
    // alone gives entry 1728, the product of the seven radices after it.
    const Setup& s = setup;
    // The vertex part does not tell SPECULAR 1 from 2.
    return entryNumber({{s.bones, 5},
                        {s.depth, 2},
                        {s.terrain, 3},
                        {capped(s.envMap, 4), 5},
                        {s.light, 3},
                        {s.lightMask, 2},
                        {s.ambient, 6},
                        {capped(s.specular, 1), 2},
                        {s.normalMap, 2},
                        {s.parallax, 4},
                        {s.lightMode, 3},
                        {s.wave, 3}});
}

int64_t MultyShaderDynamic20::pixelIndex() const
{
    const Setup& s = setup;
    // The product is 77760, the pixel table size. ENVMAP is not capped here, so a value above 4
    // yields -1 and no pixel shader, while the vertex index treats it as 4.
    return entryNumber({{s.depth, 2},
                        {s.terrain, 3},
                        {s.envMap, 5},
                        {s.light, 3},
                        {s.lightMask, 2},
                        {s.ambient, 6},
                        {s.specular, 3},
                        {s.normalMap, 2},
                        {s.parallax, 4},
                        {s.lightMode, 3}});
}

bool MultyShaderDynamic20::loadEntry(bool vertex)
{
    return loadTaken(setup, vertex, [vertex](Setup& s) {
        if (vertex) {
            // The vertex entries are enumerated with SPECULAR 0 and 1 only.
            s.envMap = capped(s.envMap, 4);
            s.specular = capped(s.specular, 1);
        } else {
            // The pixel enumeration runs with WAVE zeroed and BONES as the vertex
            // enumeration left it: zero.
            s.bones = 0;
            s.wave = 0;
        }
        // Tested after the adjustment, so the answer concerns the combination that will really be
        // loaded.
        return s.valid();
    });
}

bool MultyShaderDynamic20::nextVertex(bool first)
{
    Setup& s = setup;
    // The stepping order differs from the digit order in vertexIndex. That does no harm, as the
    // entry is computed from the values, but it fixes the sequence in which a caller meets the
    // combinations.
    return enumerate({{&s.normalMap, 2},
                      {&s.wave, 3},
                      {&s.lightMode, 3},
                      {&s.ambient, 6},
                      {&s.envMap, 5},
                      {&s.light, 3},
                      {&s.lightMask, 2},
                      {&s.specular, 2},
                      {&s.depth, 2},
                      {&s.bones, 5},
                      {&s.terrain, 3},
                      {&s.parallax, 4}},
                     first, true, [&s] { return s.valid(); });
}

bool MultyShaderDynamic20::nextPixel(bool first)
{
    Setup& s = setup;
    // WAVE is not among the digits below and would otherwise keep an old value. BONES is not reset
    // here, so the vertex enumeration should have run to its end first.
    if (first)
        s.wave = 0;
    return enumerate({{&s.depth, 2},
                      {&s.parallax, 4},
                      {&s.terrain, 3},
                      {&s.normalMap, 2},
                      {&s.envMap, 5},
                      {&s.ambient, 6},
                      {&s.light, 3},
                      {&s.lightMask, 2},
                      {&s.lightMode, 3},
                      {&s.specular, 3}},
                     first, true, [&s] { return s.valid(); });
}

// ---- Water families

MultyShaderWaterBase::MultyShaderWaterBase(ShaderCore& core, int32_t sourceId, int32_t vertexSlot, int32_t pixelSlot,
                                           bool normalMapped)
    : MultyShader(core, sourceId, vertexSlot, pixelSlot, 1620, 486), normalMapped_(normalMapped)
{
}

bool MultyShaderWaterBase::valid() const
{
    const Setup& s = setup;
    // AMBIENT keeps a radix of 6 in the numbering although only 0, 1 and 4 are accepted.
    if (s.ambient != 0 && s.ambient != 1 && s.ambient != 4)
        return false;
    if (s.lightMode > 1)
        return false;
    const bool higherProfiles = core_.vertexProfile() > 0 && core_.pixelProfile() > 0;
    // Unless both profiles are above 0, ambient and light exclude each other, so the set of valid
    // combinations depends on the core's profiles at the time of the call.
    if (!higherProfiles && s.ambient != 0 && s.light != 0)
        return false;
    // Unlit water allows neither LMODE nor SPECULAR, and the plain family also needs an ambient
    // term. All switches at zero is therefore valid for the normal-mapped family and invalid for
    // the plain one.
    return s.light != 0 || (s.lightMode == 0 && s.specular == 0 && (normalMapped_ || s.ambient != 0));
}

void MultyShaderWaterBase::addDefines()
{
    const Setup& s = setup;
    addSwitches(core_, {{"WATER", s.water},
                        {"BONES", s.bones},
                        {"AMBIENT", s.ambient},
                        {"LIGHT", s.light},
                        {"LMODE", s.lightMode},
                        {"SPECULAR", s.specular},
                        {"WAVE", s.wave}});
}

int64_t MultyShaderWaterBase::vertexIndex() const
{
    // The radices multiply to 1620, the vertex table size. AMBIENT 1, LIGHT 2 and SPECULAR 2 with
    // the rest zero run through 1, 5, 17, 35, 105 to entry 315.
    const Setup& s = setup;
    // The vertex entries hold SPECULAR 0 and 1 only: 2 shares the shader of 1.
    return entryNumber(
        {{s.ambient, 6}, {s.bones, 5}, {s.light, 3}, {capped(s.specular, 1), 2}, {s.water, 3}, {s.wave, 3}});
}

int64_t MultyShaderWaterBase::pixelIndex() const
{
    const Setup& s = setup;
    // The product is 486, the pixel table size. AMBIENT 4, LIGHT 1, LMODE 0, SPECULAR 2 and WATER
    // 1 run through 4, 13, 39, 119 to entry 358.
    return entryNumber({{s.ambient, 6}, {s.light, 3}, {s.lightMode, 3}, {s.specular, 3}, {s.water, 3}});
}

bool MultyShaderWaterBase::loadEntry(bool vertex)
{
    return loadTaken(setup, vertex, [this, vertex](Setup& s) {
        if (!vertex) {
            // The pixel enumeration zeroes BONES; WAVE stays as the vertex
            // enumeration left it, zero. Its all-zero first combination is taken untested.
            s.bones = 0;
            s.wave = 0;
            // The extra test matters for the plain family, whose all-zero combination fails
            // valid(). Its pixel entry 0 can load, while the vertex entry for the same switches is
            // refused.
            return valid() || (s.ambient == 0 && s.light == 0 && s.lightMode == 0 && s.specular == 0 && s.water == 0);
        }
        s.specular = capped(s.specular, 1);
        // Plain vertex entries are enumerated with LMODE fixed at 0, so a selected LMODE 1 must
        // not reach the name or the defines.
        if (!normalMapped_) {
            s.lightMode = 0;
            return valid();
        }
        // LMODE does not select the vertex entry: the last valid value enumerated
        // fills it (LMODE 2 never is).
        s.lightMode = 1;
        // With a light, LMODE 1 can be valid and is loaded; without one valid() rejects it and the
        // entry falls back to LMODE 0.
        if (valid())
            return true;
        s.lightMode = 0;
        return valid();
    });
}

bool MultyShaderWaterBase::nextVertex(bool first)
{
    Setup& s = setup;
    const auto isValid = [this] { return valid(); };
    // Here LMODE is a digit although vertexIndex ignores it, so several combinations share one
    // entry and, when each is loaded in turn, the later one replaces the earlier.
    if (normalMapped_) {
        return enumerate({{&s.ambient, 6},
                          {&s.bones, 5},
                          {&s.light, 3},
                          {&s.lightMode, 3},
                          {&s.specular, 2},
                          {&s.wave, 3},
                          {&s.water, 3}},
                         first, false, isValid);
    }
    // LMODE is no digit of the plain enumeration. A leftover 2 would make valid() reject every
    // combination, and a leftover 1 every unlit one.
    if (first)
        s.lightMode = 0;
    return enumerate({{&s.ambient, 6}, {&s.bones, 5}, {&s.light, 3}, {&s.specular, 2}, {&s.wave, 3}, {&s.water, 3}},
                     first, true, isValid);
}

bool MultyShaderWaterBase::nextPixel(bool first)
{
    Setup& s = setup;
    // BONES is not stepped here and is cleared by hand. WAVE is not touched, so it is zero only if
    // the vertex enumeration has finished.
    if (first)
        s.bones = 0;
    return enumerate({{&s.ambient, 6}, {&s.light, 3}, {&s.lightMode, 3}, {&s.specular, 3}, {&s.water, 3}}, first, false,
                     [this] { return valid(); });
}

std::string MultyShaderWaterBase::vertexName() const
{
    // Plain water with WATER 1, AMBIENT 1, LIGHT 1 and SPECULAR 1 is named
    // "vs-water20-lake-[B]+PS".
    const Setup& s = setup;
    // Normal-mapped names carry LMODE, although it does not select the vertex entry.
    return composeName(normalMapped_ ? "vs-waternorm20" : "vs-water20", {{Water, s.water},
                                                                         {Bones, s.bones},
                                                                         {Ambient, s.ambient},
                                                                         {Light, s.light},
                                                                         {Specular, s.specular},
                                                                         {LightMode, normalMapped_ ? s.lightMode : -1},
                                                                         {Wave, s.wave}});
}

std::string MultyShaderWaterBase::pixelName() const
{
    const Setup& s = setup;
    // LMODE appears in both families' names because it selects the pixel entry; BONES and WAVE do
    // not, and are left out.
    return composeName(
        normalMapped_ ? "ps-waternorm20" : "ps-water20",
        {{Water, s.water}, {Ambient, s.ambient}, {Light, s.light}, {Specular, s.specular}, {LightMode, s.lightMode}});
}

MultyShaderWater20::MultyShaderWater20(ShaderCore& core) : MultyShaderWaterBase(core, 244, 26, 32, false)
{
}

MultyShaderWaterNorm20::MultyShaderWaterNorm20(ShaderCore& core) : MultyShaderWaterBase(core, 245, 27, 33, true)
{
}

// ---- MultyShaderVertexDebug

MultyShaderVertexDebug::MultyShaderVertexDebug(ShaderCore& core) : MultyShader(core, 210, 28, 35, 40, 1)
{
}

void MultyShaderVertexDebug::addDefines()
{
    // Also used for the pixel shader, for which loadEntry has set both switches to zero.
    addSwitches(core_, {{"BONES", setup.bones}, {"VERTEXDEBUG", setup.vertexDebug}});
}

std::string MultyShaderVertexDebug::vertexName() const
{
    // BONES 2 and VERTEXDEBUG 3 give "vs-vd-2-dLight", stored as entry 19.
    return composeName("vs-vd", {{Bones, setup.bones}, {VertexDebug, setup.vertexDebug}});
}

std::string MultyShaderVertexDebug::pixelName() const
{
    // A fixed name, matching the fixed pixel index 0: the setup plays no part in choosing this
    // shader.
    return "ps-vd-vertexdebug";
}

int64_t MultyShaderVertexDebug::vertexIndex() const
{
    return entryNumber({{setup.bones, 5}, {setup.vertexDebug, 8}});
}

bool MultyShaderVertexDebug::loadEntry(bool vertex)
{
    // Every vertex combination is loaded; the one pixel shader with the switches
    // the vertex enumeration leaves, zero.
    return loadTaken(setup, vertex, [vertex](Setup& s) {
        // Without the reset the pixel shader would be loaded with the switches of whichever
        // combination happened to be selected first.
        if (!vertex)
            s = Setup{};
        return true;
    });
}

bool MultyShaderVertexDebug::nextVertex(bool first)
{
    // The first call yields all zeros and 39 more succeed, 5 * 8 = 40 in all; the next returns
    // false with both switches back at zero.
    return enumerate({{&setup.vertexDebug, 8}, {&setup.bones, 5}}, first, false, [] { return true; });
}

bool MultyShaderVertexDebug::nextPixel(bool first)
{
    // One combination only: true for the first call, false for the next. The setup is not changed.
    return first;
}
