#pragma once
// The fixed shader table: the names and effect sources of the 32 vertex and 39
// pixel slots, the effect source files, and the profile prefixes that start
// every name in the shader package.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ASCII lower case, as shader file and variable names are compared.
std::string lowerCaseName(std::string_view text);

struct ShaderSource {
    int32_t id = -1;
    std::string fileName; // lower case, at most 126 characters
    bool changed = false;
};

class ShaderTable {
public:
    static constexpr int VertexSlots = 32;
    static constexpr int PixelSlots = 39;
    // The last slot of each table that holds a table shader; the slots after it
    // belong to the permutation families.
    static constexpr int LastVertexTableSlot = 22;
    static constexpr int LastPixelTableSlot = 29;

    struct Entry {
        std::string name;
        int32_t profile = 0;
        int32_t sourceId = -1; // -1: the slot is empty
    };

    ShaderTable();

    const Entry& vertex(int slot) const { return vertex_[static_cast<std::size_t>(slot)]; }
    const Entry& pixel(int slot) const { return pixel_[static_cast<std::size_t>(slot)]; }
    std::vector<ShaderSource>& sources() { return sources_; }

    // The profile prefix of a kind (0 vertex, 1 pixel) at a profile index; empty
    // for an index without a prefix.
    static std::string_view profilePrefix(int kind, int profile);

private:
    std::array<Entry, VertexSlots> vertex_;
    std::array<Entry, PixelSlots> pixel_;
    std::vector<ShaderSource> sources_;
};
