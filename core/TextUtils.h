#pragma once
// Text services: code-page conversion, hexadecimal blocks, the tolerant number
// parser, blank trimming, line splitting and whole-file reading.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DataStream;

// Code page 0 means the game's configured code page (Windows-1251 unless set otherwise).
constexpr unsigned DefaultCodePage = 0;
void setGameCodePage(unsigned codePage);
unsigned gameCodePage();

// One byte per wide character and back; meant for single-byte code pages.
std::string toNarrow(std::u16string_view text, unsigned codePage = DefaultCodePage);
std::u16string toWide(std::string_view text, unsigned codePage = DefaultCodePage);
// The game's text at the operating-system boundary (window title, clipboard).
std::string toUtf8(std::string_view text, unsigned codePage = DefaultCodePage);
std::string fromUtf8(std::string_view text, unsigned codePage = DefaultCodePage);

std::string hexEncode(const void* bytes, int count);
bool hexDecode(std::string_view text, int count, void* out);

// Float value of a configuration text, or -12345 for text it refuses.
float stringToFloat(const char* text);
std::string trimBlanks(std::string_view text);
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// A space or a tab.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
// The text with 'A' to 'Z' lowered; other bytes as they are.
std::string asciiLowerCase(std::string_view text);

// Fills a fixed text field: at most size - 1 characters of the text (up to its first
// terminator), the rest of the field zero.
void copyToField(char* field, std::size_t size, std::string_view text);
template <std::size_t N>
void copyToField(char (&field)[N], std::string_view text)
{
    copyToField(field, N, text);
}

using LineList = std::vector<std::string>;
void splitLines(std::string_view text, LineList& lines, bool raw);
// Reads at most 1 MiB from the stream's position and splits it into lines.
void readLines(DataStream& stream, LineList& lines);

// The whole file; empty when it cannot be opened.
std::string readTextFile(const char* path);

struct TextFileRecord {
    LineList lines;
    int64_t writeTime = 0;
};
bool readTextFileWithTime(const char* path, TextFileRecord& record);
