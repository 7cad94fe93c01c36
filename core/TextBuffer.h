#pragma once
// A growable owned text, with printf-style formatting into it.

#include <cstdarg>
#include <string>

class TextBuffer {
public:
    TextBuffer() = default;
    explicit TextBuffer(std::string text) : text_(std::move(text)) {}

    // Formats into a buffer of at least max(format length, 2048) + 512 characters
    // (the result is cut to it) and keeps the result.
    void format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void formatV(const char* format, va_list args);

    const std::string& text() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }
    void set(std::string text) { text_ = std::move(text); }
    void clear() { text_.clear(); }

private:
    std::string text_;
};
