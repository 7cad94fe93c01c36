// The stored form of variable trees (resources, the single packed file) and of
// single values (save games).

#include <limits>

#include "core/DataStream.h"
#include "core/Logger.h"
#include "core/StreamIO.h"
#include "script/ScriptVariable.h"

namespace {

constexpr std::size_t MaxStoredText = std::numeric_limits<uint16_t>::max();

// Raw bytes; a short read or write counts as a failure.
int readBytes(DataStream& stream, void* data, int length)
{
    // Zero bytes succeed without touching the stream, which an empty node name relies on. A result
    // other than the full length becomes -1.
    return length == 0 || stream.read(data, length) == length ? length : -1;
}

int writeBytes(DataStream& stream, const void* data, int length)
{
    return length == 0 || stream.write(data, length) == length ? length : -1;
}

int readWide(DataStream& stream, std::u16string& out)
{
    uint16_t length = 0;
    int total = streamio::read(stream, length);
    if (total < 0)
        return total;
    std::u16string text(length, u'\0');
    for (char16_t& unit : text) {
        uint16_t value = 0;
        if (!streamio::accumulate(total, streamio::read(stream, value)))
            return total;
        unit = static_cast<char16_t>(value);
    }
    // The text is built aside and moved out at the end, so a failed read leaves `out` unchanged.
    out = std::move(text);
    return total;
}

// Texts longer than the 16-bit length field are cut to it.
int writeWide(DataStream& stream, std::u16string_view text)
{
    // The cut comes before the size is written, so the stored count matches the units that follow.
    // The limit counts 16-bit units, not bytes.
    text = text.substr(0, MaxStoredText);
    int total = streamio::write(stream, static_cast<uint16_t>(text.size()));
    for (char16_t unit : text) {
        if (!streamio::accumulate(total, streamio::write(stream, static_cast<uint16_t>(unit))))
            break;
    }
    return total;
}

} // namespace

// Reads what writeValue wrote, in the same order and widths: a 32-bit type, then a payload that
// depends on it. Changing one side alone would misread stored data.
int ScriptVariable::readValueFields(DataStream& stream)
{
    uint32_t type = 0;
    int total = streamio::read(stream, type);
    if (total < 0)
        return total;
    // The type is checked before the cast and before clearValue, so an unknown one leaves the
    // node's value alone. A read that fails further down does not, as the old value is gone by
    // then.
    if (type >= TypeCount) {
        engineLog().error("Stored script variable [%s] has the invalid type %u", name_.c_str(), type);
        return -1;
    }
    clearValue();
    type_ = static_cast<Type>(type);
    switch (type_) {
    case Boolean: {
        uint8_t value = 0;
        streamio::accumulate(total, streamio::read(stream, value));
        boolean_ = value != 0;
        break;
    }
    case String:
        streamio::accumulate(total, streamio::readString16(stream, text_, MaxStoredText));
        break;
    case WideString:
        streamio::accumulate(total, readWide(stream, wide_));
        break;
    case Number:
        streamio::accumulate(total, streamio::read(stream, number_));
        break;
    default:
        break;
    }
    return total;
}

int ScriptVariable::readValue(DataStream& stream)
{
    // Reading goes to a scratch node, so a failure leaves this one as it was. The scratch node
    // borrows the name because readValueFields puts it in its error message.
    ScriptVariable scratch({}, Invalid);
    scratch.name_ = name_;
    const int result = scratch.readValueFields(stream);
    if (result >= 0)
        copyValueFrom(scratch);
    return result;
}

int ScriptVariable::writeValue(DataStream& stream) const
{
    int total = streamio::write(stream, static_cast<uint32_t>(type_));
    if (total < 0)
        return total;
    switch (type_) {
    case Boolean:
        streamio::accumulate(total, streamio::write(stream, static_cast<uint8_t>(boolean_ ? 1 : 0)));
        break;
    case String:
        streamio::accumulate(total,
                             streamio::writeString16(stream, std::string_view(text_).substr(0, MaxStoredText)));
        break;
    case WideString:
        streamio::accumulate(total, writeWide(stream, wide_));
        break;
    case Number:
        streamio::accumulate(total, streamio::write(stream, number_));
        break;
    default:
        break;
    }
    return total;
}

int ScriptVariable::readNode(DataStream& stream, int depth)
{
    // The root is read at depth 0, so a tree may have MaxStoredDepth levels below it. The limit
    // bounds the recursion on damaged data.
    if (depth > MaxStoredDepth) {
        engineLog().error("Stored script variable tree is deeper than %i levels", MaxStoredDepth);
        return -1;
    }
    uint8_t length = 0;
    int total = streamio::read(stream, length);
    if (total < 0)
        return total;
    if (length > MaxNameLength) {
        engineLog().error("Stored script variable name is too long (%u characters)", static_cast<unsigned>(length));
        return -1;
    }
    std::string name(length, '\0');
    if (!streamio::accumulate(total, readBytes(stream, name.data(), length)))
        return total;
    name_ = std::move(name);

    uint32_t count = 0;
    // The order matters: the value comes before the child count, and the first failure ends the
    // reading.
    if (!streamio::accumulate(total, readValueFields(stream)) || !streamio::accumulate(total, streamio::read(stream, count)))
        return total;
    // Children are added one at a time: a damaged count runs into the end of the
    // data instead of reserving room for it.
    for (uint32_t n = 0; n < count; ++n) {
        auto child = std::make_unique<ScriptVariable>(std::string_view(), Invalid);
        if (!streamio::accumulate(total, child->readNode(stream, depth + 1)))
            return total;
        // The child joins the tree only after it was read whole; on an early return its unique_ptr
        // frees it. parent_ is set by hand because appendChild is not used here.
        child->parent_ = this;
        children_.push_back(std::move(child));
    }
    return total;
}

int ScriptVariable::read(DataStream& stream)
{
    // The whole tree is read into a fresh node and taken over on success, so damaged data cannot
    // leave this variable half replaced.
    ScriptVariable fresh({}, Invalid);
    const int result = fresh.readNode(stream, 0);
    if (result >= 0)
        takeAll(fresh);
    return result;
}

int ScriptVariable::write(DataStream& stream) const
{
    // Layout of a node: name length in one byte, name, value, child count, children. A childless
    // Boolean named "hp" takes 1 + 2 + 5 + 4 = 12 bytes.
    int total = streamio::write(stream, static_cast<uint8_t>(name_.size()));
    if (total < 0)
        return total;
    if (!streamio::accumulate(total, writeBytes(stream, name_.data(), static_cast<int>(name_.size()))) ||
        !streamio::accumulate(total, writeValue(stream)) ||
        !streamio::accumulate(total, streamio::write(stream, static_cast<uint32_t>(children_.size()))))
        return total;
    for (const auto& child : children_) {
        if (!streamio::accumulate(total, child->write(stream)))
            break;
    }
    return total;
}
