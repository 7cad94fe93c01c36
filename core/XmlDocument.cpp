/*
 * Builds a tree of elements in memory and writes it to disk as one XML text. Formatting and
 * escaping happen when a value is stored, so write() copies names and values out unchanged. save()
 * settles the path and opens the stream first, then lets each node append itself and its children
 * to one string, which goes out in a single call. Saving leaves the tree as it was.
 */
#include "core/XmlDocument.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/DataStream.h"
#include "core/FilePath.h"
#include "core/Logger.h"
#include "core/TextUtils.h"

namespace {

// Files the engine asks to hide carry these attributes (hidden and system).
constexpr unsigned HiddenFileAttributes = 6;

// Takes an unsigned byte because plain char may be signed, and the upper half would then compare
// as negative. Byte 0 is not matched and passes through escapeXml() as it is.
bool needsCharacterReference(unsigned char byte)
{
    return (byte >= 0x01 && byte <= 0x1F) || byte == '!' || byte >= 0x7F;
}

std::string cutXmlName(const char* name)
{
    // strnlen stops at the limit, so a longer name is cut without being scanned to its end. Null
    // gives an empty name.
    return name ? std::string(name, strnlen(name, XmlNode::MaxNameLength)) : std::string();
}

std::string elementName(const char* name)
{
    std::string result = cutXmlName(name);
    std::replace_if(
        result.begin(), result.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }, '_');
    return result;
}

std::string formatBounded(const char* format, va_list args)
{
    char buffer[XmlNode::FormatBufferSize] = {};
    formatTextV(buffer, sizeof buffer, format, args);
    return buffer;
}

} // namespace

std::string escapeXml(std::string_view text)
{
    const bool anyReference = std::any_of(text.begin(), text.end(), [](char c) {
        return needsCharacterReference(static_cast<unsigned char>(c));
    });
    // One wide character per byte; converted once for the whole text.
    const std::u16string wide = anyReference ? toWide(text) : std::u16string();

    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The apostrophe has no case here and stays literal; write() picks its quote character
        // with that in mind.
        switch (byte) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
            if (needsCharacterReference(byte)) {
                char16_t code = byte;
                // Index i fits the wide text only if the conversion kept one unit per byte.
                // Otherwise the byte is converted alone, and if that does not give exactly one
                // unit, its own value is used. '!' (0x21) becomes "&#x0021;".
                if (wide.size() == text.size())
                    code = wide[i];
                else if (const std::u16string single = toWide(text.substr(i, 1)); single.size() == 1)
                    code = single[0];
                char reference[16];
                std::snprintf(reference, sizeof reference, "&#x%04X;", static_cast<unsigned>(code));
                out += reference;
            } else {
                out += static_cast<char>(byte);
            }
        }
    }
    return out;
}

XmlNode::XmlNode(const char* name) : name_(elementName(name)) {}

XmlNode& XmlNode::addChild(const char* name)
{
    return children_.emplace_back(name);
}

XmlNode& XmlNode::addTextChild(const char* name, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatBounded(format, args);
    va_end(args);
    XmlNode& child = addChild(name);
    child.value_ = std::move(text);
    return child;
}

void XmlNode::setAttribute(const char* name, const char* format, ...)
{
    if (!name)
        return;
    va_list args;
    va_start(args, format);
    // The buffer limit applies before escaping, so the stored value can be longer: 2047 '&'
    // characters grow to 10235.
    std::string value = escapeXml(formatBounded(format, args));
    va_end(args);

    const std::string key = cutXmlName(name);
    // Names are compared after cutting, so two that share their first 126 characters are one
    // attribute. A replaced value keeps its place in the output order.
    for (Attribute& attribute : attributes_) {
        if (attribute.name == key) {
            attribute.value = std::move(value);
            return;
        }
    }
    attributes_.push_back({key, std::move(value)});
}

void XmlNode::setValue(const char* format, ...)
{
    const std::size_t formatLength = format ? std::strlen(format) : 0;
    // The size follows the format's length, not the arguments: a short format gets 2048 + 512 =
    // 2560 bytes, one of 3000 characters gets 3512.
    const std::size_t size = std::max<std::size_t>(FormatBufferSize, formatLength) + 512;
    std::string buffer;
    try {
        buffer.assign(size, '\0');
    } catch (const std::bad_alloc&) {
        engineLog().error("Can't allocate XML TAG value");
        // The previous value stays in place.
        return;
    }
    va_list args;
    va_start(args, format);
    formatTextV(buffer.data(), size, format, args);
    va_end(args);
    // Drops the zero padding, which escapeXml() would otherwise copy into the value.
    buffer.resize(std::strlen(buffer.c_str()));
    value_ = escapeXml(buffer);
}

void XmlNode::write(std::string& out, int depth) const
{
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    out += "\r\n";
    out += indent;
    out += '<';
    out += name_;
    for (const Attribute& attribute : attributes_) {
        // Double quotes were stored as "&quot;", so '"' is free to enclose a value that holds an
        // apostrophe.
        const char quote = attribute.value.find('\'') != std::string::npos ? '"' : '\'';
        out += ' ';
        out += attribute.name;
        out += '=';
        out += quote;
        out += attribute.value;
        out += quote;
    }
    if (children_.empty() && value_.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    out += value_;
    for (const XmlNode& child : children_)
        child.write(out, depth + 1);
    // Only an element with children closes on its own line; after plain text the end tag follows
    // directly, so no blanks join the value.
    if (!children_.empty()) {
        out += "\r\n";
        out += indent;
    }
    out += "</";
    out += name_;
    out += '>';
}

XmlNode& XmlDocument::addNode(const char* name)
{
    return nodes_.emplace_back(name);
}

bool XmlDocument::save(bool visible, const char* path, const char* doctype, const char* stylesheet,
                       const XmlNode* extra)
{
    if (!path || !path[0])
        return false;
    FilePath file(path);
    file.setExtension(".xml");
    // Set before the file is opened, so fileName() gives this path even if opening fails; an empty
    // or null path leaves the earlier one.
    fileName_ = file.toString();
    doctype_ = doctype ? doctype : "";
    stylesheet_ = stylesheet ? stylesheet : "";

    file.createDirectories();
    const std::unique_ptr<WinFileStream> stream =
        WinFileStream::openWrite(fileName_.c_str(), visible ? 0 : HiddenFileAttributes);
    if (!stream)
        return false;

    std::string out = "<?xml version=\"1.0\" encoding=\"Windows-1251\"?>\r\n";
    if (!doctype_.empty())
        out += "<!DOCTYPE objects SYSTEM \"" + doctype_ + "\">\r\n";
    out += "<?xml-stylesheet type='text/xsl' href='" + stylesheet_ + "'?>\r\n";
    for (const XmlNode& node : nodes_)
        node.write(out, 1);
    if (extra)
        extra->write(out, 1);
    // A partial write counts as failure.
    return stream->write(out.data(), static_cast<int>(out.size())) == static_cast<int>(out.size());
}
