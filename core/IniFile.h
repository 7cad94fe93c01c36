#pragma once
// INI configuration: game.ini and user.ini (the fixed layer) and setup.ini (the
// player's options, the only file written back), in one object with typed getters.

#include <cstdint>
#include <string>
#include <vector>

#include "core/TextBuffer.h"

class DataStream;
namespace platform::system {
class FileCalls;
FileCalls& systemFileCalls();
}

class IniVariable {
public:
    static constexpr int MaxNameLength = 127;

    explicit IniVariable(std::string name = {}, bool fixed = false) : name_(std::move(name)), fixed_(fixed) {}

    const std::string& name() const { return name_; }
    bool fixed() const { return fixed_; }
    void setFixed(bool fixed) { fixed_ = fixed; }
    bool hasValue() const { return !value_.empty(); }
    const std::string& value() const { return value_.text(); }
    const std::string& comment() const { return comment_.text(); }

    // The value text, or the default.
    std::string getText(const char* defaultText) const;
    // These store into `out` and return whether `out` changed.
    bool getFloat(float& out, float defaultValue) const;
    bool getBool(bool& out, bool defaultValue) const;
    bool getEnum(unsigned& out, unsigned defaultIndex, const char* const* names, unsigned count) const;

    // Setters do nothing on a fixed variable.
    void setText(const char* text);
    void setBool(bool value);

    void setComment(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void appendComment(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void prependComment(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The comment exactly as it is written to the file (lines starting with ';', CR LF each).
    void setRawComment(std::string comment) { comment_.set(std::move(comment)); }

private:
    std::string name_;
    bool fixed_ = false;
    TextBuffer comment_;
    TextBuffer value_;
};

class IniCategory {
public:
    static constexpr int MaxNameLength = 127;

    explicit IniCategory(std::string name = {}) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    const std::string& comment() const { return comment_.text(); }
    void setComment(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void setRawComment(std::string comment) { comment_.set(std::move(comment)); }

    // Finds or creates a variable (sorted by name, byte order). The reference is
    // valid until the next insertion into this category.
    IniVariable& variable(const char* name, bool createFixed);
    // Finds a variable without creating it.
    const IniVariable* find(const char* name) const;
    const std::vector<IniVariable>& variables() const { return variables_; }

private:
    std::string name_;
    TextBuffer comment_;
    std::vector<IniVariable> variables_;
};

// The whole number of the variable `key` (created fixed when missing) read as
// atoi does; `defaultValue` when the variable has no value.
int32_t readIniInt(IniCategory& section, const char* key, int32_t defaultValue);

// The float of `key` in `section` into `out`, or `fallback` when the section or
// the key is missing (a read-only look: nothing is created).
void readIniFloat(const IniCategory* section, const char* key, float& out, float fallback);

class IniFile {
public:
    // Finds or creates a category (sorted by name, byte order). The reference is
    // valid until the next insertion of a category.
    IniCategory& category(const char* name);
    const IniCategory* find(const char* name) const;
    const std::vector<IniCategory>& categories() const { return categories_; }

    int parse(DataStream& stream, bool fixedLayer);
    int read(const char* path, bool fixedLayer);
    // Replaces the file whole (through `calls`, the system's by default); 1, or
    // negative when it could not be replaced and the old file is kept.
    int write(const char* path, int pass, platform::system::FileCalls& calls = platform::system::systemFileCalls());
    // Reads game.ini, then user.ini over it when it exists, from the engine's paths.
    void readGameConfig();
    // Writes and then re-reads setup.ini as asked by the pending flags.
    void syncSetupFile();

    bool writePending = false;
    bool readPending = false;

private:
    std::vector<IniCategory> categories_;
};

// The clipboard's text in the game's code page; false when it holds none.
bool getClipboardText(std::string& out);
void setClipboardText(const char* text);
