#pragma once
// One recorded call of the null backend: its text is built from the
// arguments (while the control records), an injected failure is taken when
// the call starts, and the record is written when the call ends (with
// " = ResultName" when it failed).

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/gfx/null/NullGfx.h"

namespace platform::gfx::null {

inline void appendArg(std::string& out, std::uint64_t v) { out += std::to_string(v); }
inline void appendArg(std::string& out, std::int64_t v) { out += std::to_string(v); }
inline void appendArg(std::string& out, bool v) { out += v ? "1" : "0"; }
inline void appendArg(std::string& out, double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    out += text;
}
inline void appendArg(std::string& out, std::string_view v) { out += v; }
inline void appendArg(std::string& out, const char* v) { out += v; }
inline void appendArg(std::string& out, const Resource* r) { out += idOf(r); }
inline void appendArg(std::string& out, const VertexDeclaration* d) { out += idOf(d); }
inline void appendArg(std::string& out, const Shader* s) { out += idOf(s); }
// An object named by its id alone, logged as "#id".
struct LoggedId {
    std::uint32_t id;
};
inline void appendArg(std::string& out, LoggedId v) {
    out += '#';
    out += std::to_string(v.id);
}
inline void appendArg(std::string& out, const Rect* r) {
    if (!r) {
        out += "0";
        return;
    }
    out += "[" + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
           std::to_string(r->bottom) + "]";
}
template <class T>
void appendList(std::string& out, std::span<const T> values) {
    out += "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ",";
        if constexpr (std::is_floating_point_v<T>)
            appendArg(out, static_cast<double>(values[i]));
        else
            appendArg(out, static_cast<std::int64_t>(values[i]));
    }
    out += "]";
}
template <class T>
    requires std::is_enum_v<T>
void appendArg(std::string& out, T v) {
    appendArg(out, static_cast<std::uint64_t>(static_cast<std::underlying_type_t<T>>(v)));
}
template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
void appendArg(std::string& out, T v) {
    if constexpr (std::is_signed_v<T>)
        appendArg(out, static_cast<std::int64_t>(v));
    else
        appendArg(out, static_cast<std::uint64_t>(v));
}
inline void appendArg(std::string& out, float v) { appendArg(out, static_cast<double>(v)); }
inline void appendArg(std::string& out, const Matrix& m) { appendList<float>(out, m.m); }
inline void appendArg(std::string& out, const Plane& p) { appendList<float>(out, p); }

class Call {
public:
    template <class... Args>
    Call(Control& control, std::string_view name, const Args&... args)
        : control_(control), recording_(control.recording()) {
        if (recording_) {
            text_ = name;
            text_ += "(";
            bool first = true;
            ((text_ += first ? "" : ",", first = false, appendArg(text_, args)), ...);
            text_ += ")";
        }
        injected_ = control.injected(name);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // An injected failure is pending for this call.
    bool failing() const { return failed(injected_); }
    // Records the call and answers the injected failure, or r without one.
    Result finish(Result r = Result::Ok) {
        if (failed(injected_)) r = injected_;
        if (recording_) control_.record(failed(r) ? text_ + " = " + resultName(r) : text_);
        return r;
    }

private:
    Control& control_;
    // The text is built only while the control records.
    bool recording_;
    std::string text_;
    Result injected_ = Result::Ok;
};

}  // namespace platform::gfx::null
