// Reading, writing and defaulting the video options.

#include "render/VideoSettings.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/IniFile.h"
#include "core/Logger.h"

namespace {

// Carries the video options between the ini file, the settings record and the built-in defaults.
// Reading and writing walk the same table, which ties an ini key to a member and its value names;
// a member holds the index of its name, so reordering a name array changes the meaning of stored
// numbers. The defaults are chosen by the adapter flags, which must therefore be filled in
// beforehand. Sizes come from the desktop, a defaults row or an entry of the resolution list.
constexpr const char* BitsNames[] = {"16", "32"};
constexpr const char* AaNames[] = {"none", "2x", "4x", "8x"};
constexpr const char* DetailsNames[] = {"minimum", "normal", "high"};
// setupTextureFiltering switches on these positions: 0, 1 and 2 select its level and anisotropy.
constexpr const char* TextureNames[] = {"min", "normal", "max"};
constexpr const char* VSyncNames[] = {"None", "Default", "one", "two", "three", "four"};
constexpr const char* LevelNames[] = {"low", "normal", "high"};
constexpr const char* NoYesNames[] = {"no", "yes"};
constexpr const char* ShadowsNames[] = {"no", "yes", "soft"};
constexpr const char* FrequencyNames[] = {"AUTO", "50", "60", "65", "70", "75", "85", "100"};
constexpr const char* SpriteNames[] = {"minimum", "low", "normal"};

struct EnumKey {
    const char* key;
    // A pointer to member lets one loop reach every option in whichever settings record is being
    // read or written.
    uint32_t VideoSettings::*field;
    const char* const* names;
    unsigned count;
    const char* description;
};

// N is deduced from the array, so the count cannot drift from the names when one is added.
template <std::size_t N>
constexpr EnumKey key(const char* name, uint32_t VideoSettings::*field, const char* const (&names)[N], const char* description)
{
    return {name, field, names, static_cast<unsigned>(N), description};
}

// The enumerated options in the order they are read and written.
constexpr EnumKey EnumKeys[] = {
    key("bits", &VideoSettings::bits, BitsNames, "Change depth buffer precision (old PC support purpose)"),
    key("aa", &VideoSettings::aa, AaNames, "Select fullscreen anti aliasing power"),
    key("details", &VideoSettings::details, DetailsNames, "Change graphic details"),
    key("texture", &VideoSettings::texture, TextureNames, "Change texture filtering power (anisotropy)"),
    key("vSync", &VideoSettings::vSync, VSyncNames, "Select video synchronization type"),
    key("nmap", &VideoSettings::nmap, LevelNames, "Normal maps texture quality"),
    key("water", &VideoSettings::water, LevelNames, "Choise water shader quality"),
    key("waterReflection", &VideoSettings::waterReflection, NoYesNames, "Enable real-time water reflection"),
    key("quality", &VideoSettings::quality, LevelNames, "Select main textures quality"),
    key("shadows", &VideoSettings::shadows, ShadowsNames, "Shadows type"),
    key("frequency", &VideoSettings::frequency, FrequencyNames, "Choise screen refresh rate"),
    key("sprite", &VideoSettings::sprite, SpriteNames, "Select 2D sprites quality (old video cards support purpose)"),
    key("pp_depth", &VideoSettings::ppDepth, NoYesNames, "Depth of field effect"),
    key("pp_bloom", &VideoSettings::ppBloom, NoYesNames, "Bloom effect"),
};


// A variable marked fixed keeps its text; the new value is dropped silently.
void writeInteger(IniVariable& variable, int32_t value)
{
    if (!variable.fixed())
        variable.setText(std::to_string(value).c_str());
}

} // namespace

// Takes the leading decimal number and ignores what follows, so "1024x" gives 1024. Text without a
// number, or one too large for long, leaves the field as it was.
void readIniInteger(const IniVariable& variable, int32_t& field)
{
    if (!variable.hasValue())
        return;
    const char* text = variable.value().c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end != text && errno == 0)
        field = static_cast<int32_t>(value);
}

// Only the size is compared; where two adapters offer it, the earlier entry is returned.
int findResolution(std::span<const ResolutionRecord> list, int32_t width, int32_t height)
{
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].width == width && list[i].height == height)
            return static_cast<int>(i);
    }
    return -1;
}

// Each lookup is given the member's current value as its default, so the record should hold
// sensible values before the call.
void VideoSettings::read(IniFile& config, const char* section, const AdapterFlags& flags)
{
    readIniInteger(config.category("camera").variable("fov", false), fov);
    IniCategory& category = config.category(section);
    category.variable("windowMode", false).getBool(windowMode, windowMode);
    readIniInteger(category.variable("res_width", false), width);
    readIniInteger(category.variable("res_height", false), height);
    readIniInteger(category.variable("adapter", false), adapter);
    category.variable("gamma", false).getFloat(gamma, gamma);
    for (const EnumKey& entry : EnumKeys) {
        uint32_t& field = this->*entry.field;
        unsigned value = field;
        category.variable(entry.key, false).getEnum(value, field, entry.names, entry.count);
        field = value;
    }

    // Done last so that it overrides whatever the file asked for: the fixed pipeline cannot run
    // the shader options.
    if (flags.fixedPipeline) {
        details = 0;
        water = 0;
        waterReflection = 0;
        shadows = 0;
    }
}

void VideoSettings::write(IniFile& config, const char* section) const
{
    writeInteger(config.category("camera").variable("fov", false), fov);
    IniCategory& category = config.category(section);
    IniVariable& window = category.variable("windowMode", false);
    window.setComment("%s", "In window mode game performance slightly degrade");
    window.setBool(windowMode);
    writeInteger(category.variable("res_width", false), width);
    writeInteger(category.variable("res_height", false), height);

    IniVariable& gammaVariable = category.variable("gamma", false);
    gammaVariable.setComment("%s", "Change screen brightness (gamma). default value = 0, in range -1..0..1");
    if (!gammaVariable.fixed()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.02f", static_cast<double>(gamma));
        gammaVariable.setText(text);
    }

    IniVariable& adapterVariable = category.variable("adapter", false);
    adapterVariable.setComment("%s", "Multiple monitor support");
    writeInteger(adapterVariable, adapter);

    for (const EnumKey& entry : EnumKeys) {
        const uint32_t current = this->*entry.field;
        IniVariable& variable = category.variable(entry.key, false);
        variable.setComment("%s", "Possible values is:");
        // Lists the allowed names in the comment and puts an asterisk before the one in force.
        for (unsigned i = 0; i < entry.count; ++i)
            variable.appendComment("   %s%s", i == current ? "*" : " ", entry.names[i]);
        // The range check keeps an index beyond the names from reading past the array; an empty
        // text is written instead.
        variable.setText(current < entry.count ? entry.names[current] : "");
        // Added after the list was built, yet placed before it, so the description comes first.
        variable.prependComment("%s", entry.description);
    }

    config.writePending = true;
    config.readPending = false;
}

// True means that size and fov were taken from the desktop. False means that 1024x768 was set and
// fov left alone.
bool VideoSettings::importDesktopResolution(IniFile& config, const DesktopInfo& desktop)
{
    // Remains true when the category or the variable is absent, so the desktop size is used unless
    // the file says otherwise.
    bool useDesktop = true;
    if (const IniCategory* game = config.find("game")) {
        if (const IniVariable* variable = game->find("useDesktopResolution"))
            variable->getBool(useDesktop, true);
    }
    if (!useDesktop) {
        width = 1024;
        height = 768;
        return false;
    }
    width = desktop.width;
    height = desktop.height;
    // A screen of 1024 by 768 gives 1025 / 768, about 1.33, and fov 60; 1280 by 800 gives about
    // 1.601 and fov 70.
    const float aspect = (desktop.screenWidth + 1.0f) / desktop.screenHeight;
    fov = aspect >= 1.6f ? 70 : 60;
    engineLog().info("Import desktop resolution %ix%i", width, height);
    engineLog().info("FOV = %i", fov);
    return true;
}

void VideoSettings::setDefaults(IniFile& config, const AdapterFlags& flags, const DesktopInfo& desktop)
{
    engineLog().systemInfo("Get video INI defaults");
    details = flags.fixedPipeline ? 0 : flags.belowHighClass ? 1 : 2;
    // Low memory lowers the high class to normal, which also brings the reductions at the end into
    // play.
    if (flags.lowVideoMemory && details == 2)
        details = 1;

    // Of these first values, shadows and ppBloom are replaced by the chosen row further down; the
    // others stand, except where the desktop import changes the size.
    sprite = 2;
    ppDepth = 0;
    ppBloom = 0;
    gamma = 0.0f;
    windowMode = false;
    aa = 0;
    shadows = 1;
    frequency = 0;

    const bool imported = importDesktopResolution(config, desktop);
    struct Row {
        int32_t width, height;
        uint32_t vSync, texture, nmap, water, waterReflection, shadows, quality, ppBloom;
    };
    // Indexed by details. The option columns are positions in the name arrays: a vSync of 2 in the
    // first row means "one", and a water of 2 in the last means "high".
    static constexpr Row Rows[3] = {
        {800, 600, 2, 0, 0, 0, 0, 0, 0, 0},
        {1024, 768, 1, 1, 1, 1, 0, 1, 1, 0},
        {1024, 768, 1, 1, 1, 2, 1, 1, 1, 1},
    };
    const Row& row = Rows[details];
    adapter = 0;
    // The import has already set 1024x768 when it returns false; the row replaces that, so minimum
    // details start at 800x600.
    if (!imported) {
        width = row.width;
        height = row.height;
    }
    vSync = row.vSync;
    texture = row.texture;
    nmap = row.nmap;
    water = row.water;
    waterReflection = row.waterReflection;
    shadows = row.shadows;
    quality = row.quality;
    ppBloom = row.ppBloom;
    // Index 1 of the names, which is "32".
    bits = 1;

    // Must follow the copying of the row, which would otherwise restore both to 1. Details of 0
    // need no such step, since that row already has zeros.
    if (flags.lowVideoMemory && details == 1) {
        nmap = 0;
        quality = 0;
    }
}

// Takes size and adapter together from one entry. An index outside the list is logged and leaves
// all three members unchanged.
bool VideoSettings::setResolutionByIndex(std::span<const ResolutionRecord> list, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        return engineLog().error("Invalid resolution index: Can't set this device resolution");
    const ResolutionRecord& record = list[static_cast<std::size_t>(index)];
    width = record.width;
    height = record.height;
    adapter = record.adapter;
    return true;
}

// A miss changes the record: the desktop size, or 1024x768 if the file forbids that, replaces
// width and height before a second search. The result can still be -1, so callers must check it.
int VideoSettings::findResolutionIndex(std::span<const ResolutionRecord> list, IniFile& config, const DesktopInfo& desktop)
{
    const int found = findResolution(list, width, height);
    if (found >= 0)
        return found;
    importDesktopResolution(config, desktop);
    return findResolution(list, width, height);
}
