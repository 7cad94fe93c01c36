#pragma once
// The hot spots of a scene's fixed screens (".as" files): per named screen its
// named actions, each a 256 x 192 cell mask over the 1024 x 768 screen with an
// order for overlaps, a help point and a display colour.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/DataManager.h"
#include "core/Q7ResourceManager.h"

class DataStream;

struct ScreenAction {
    static constexpr std::size_t MaxName = 127;
    static constexpr int Columns = 256;
    static constexpr int Rows = 192;
    static constexpr std::size_t MaskWords = Columns / 32 * Rows;
    static constexpr uint32_t Hidden = 1;

    // A new action of a screen that holds `index` actions: its colour from the palette.
    static ScreenAction make(std::string_view name, int index);
    // The cell's bit: bit x mod 32 of word (x div 32) * 192 + y; false outside the grid.
    bool cell(int x, int y) const;
    void setCell(int x, int y, bool on);

    std::string name;
    int32_t order = 0;
    int32_t helpX = 0;
    int32_t helpY = 0;
    std::array<float, 3> color{};
    std::array<uint32_t, MaskWords> mask{};
    uint32_t flags = 0;
};

struct ActionScreen {
    std::string name;
    std::vector<ScreenAction> actions;  // sorted by name
};

// One scene's screens, sorted by name.
struct Q7SceneActionData {
    std::vector<ActionScreen> screens;

    // The ".as" form; bytes moved, or negative. A read that fails (also one whose
    // screens or actions are out of name order or named twice) changes nothing.
    int write(DataStream& stream) const;
    int read(DataStream& stream);
    // Adds the screens of a text source, skipping names already present; false
    // when the text holds something else where a screen should begin.
    bool readSource(DataStream& text, const char* sourceName);
    const ActionScreen* findScreen(std::string_view name) const;
    ActionScreen* findScreen(std::string_view name);

    static std::unique_ptr<Q7SceneActionData> createFromHeader(DataStream& stream, const char* name, int& status);
};

class SceneActionDataManager : public DataManager, public Q7ResourceManager<Q7SceneActionData, 17, 17> {
public:
    explicit SceneActionDataManager(const ResourceServices& services)
        : Q7ResourceManager(resourcekinds::Actions, services)
    {
    }

    const char* sourceExtension() const override { return ".txt"; }
    const char* compiledExtension() const override { return ".as"; }
    int typeId() const override { return 45; }
    const char* description() const override { return "Screen actions data"; }
    // Screen actions load with their scenes, not at start-up.
    int readResource(DataStream&, const char*, int) override { return 0; }
    // Writes the named resource's data, loading it when needed; -1 (logged) without data.
    int exportResource(const char* name, DataStream& stream) override;
    void release() override { releaseAll(); }
    // Converts a text source to the ".as" form. The game writes no files, so this
    // always ends false, without creating or changing the destination.
    bool import(const char* sourceFile, const char* destinationFile, const char* name);
};
