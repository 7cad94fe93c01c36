#pragma once
// The assembler's shared pieces: statement errors, text helpers, the profiles
// with their register files, register names, and the named-constant statement.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/shaderasm/ConstantTableBlock.h"

namespace shaderasm::detail {

// A failed statement; carries the reason up to the line loop.
struct StatementError {
    std::string reason;
};

[[noreturn]] void fail(std::string reason);
std::string lowered(std::string_view text);
std::string_view trimmed(std::string_view text);

struct Profile {
    const char* name;
    bool vertex;
    std::uint32_t minor;
    int temps;
};

// The profile of a lower-cased name; null when there is none.
const Profile* findProfile(std::string_view name);

// One register file: its type and how many registers the profile has (0: none, -1: unknown name).
struct RegisterFile {
    std::uint32_t type;
    int count;
};

// Register names the way the text writes them, lower-cased, without the number.
RegisterFile registerFile(std::string_view prefix, const Profile& profile);

// A register named in the text, before modifiers.
struct Register {
    std::uint32_t type = 0;
    std::uint32_t number = 0;
    std::string text; // as written, for messages
};

// The numbered and named registers; the limits of the profile are checked here.
Register parseRegister(std::string_view text, const Profile& profile, bool checkLimits, bool allowNoNumber);

// "NAME REGISTER [row_major|column_major] TYPE[N]", after the word "constant";
// `declared` are the constants before it.
ConstantDecl parseConstant(std::string_view text, const Profile& profile, bool checkLimits,
                           const std::vector<ConstantDecl>& declared);

} // namespace shaderasm::detail
