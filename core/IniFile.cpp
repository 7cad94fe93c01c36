/*
 * Holds settings as categories of variables, fills them from INI text and writes them back; two
 * clipboard helpers stand at the end. Both lists stay sorted by name, so lookups are binary
 * searches. A fixed variable ignores setText and is written in pass 1, while the others are
 * written in pass 0, the setup file. Reading follows the same split: a fixed layer overrides what
 * is there, and an ordinary layer sets just what isn't fixed. Comments travel with the line below
 * them through reading and writing.
 */
#include "core/IniFile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/CoreServices.h"
#include "core/DataStream.h"
#include "core/FilePath.h"
#include "core/Logger.h"
#include "core/PathTable.h"
#include "core/TextUtils.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/System.h"
#include "platform/window/Clipboard.h"

namespace {

// Longer text is cut before comparing, so two words that differ past this length count as equal.
constexpr std::size_t MaxLowerCased = 127;

// Insertion and lookup both cut names here, so an overlong name still finds its own element. Null
// becomes the empty name.
std::string cutIniName(const char* name, std::size_t limit)
{
    if (!name)
        return {};
    return std::string(name, strnlen(name, limit));
}

std::string lowerCased(std::string_view text)
{
    std::string result(text.substr(0, MaxLowerCased));
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// A comment text as file lines: every line feed starts a new ';' line, carriage
// returns are dropped.
std::string commentLines(std::string_view text)
{
    // The text "one\ntwo" becomes "one", CR LF, ";two"; the callers supply the first ';' and the
    // last line end.
    std::string result;
    for (char c : text) {
        if (c == '\n')
            result += "\r\n;";
        else if (c != '\r')
            result += c;
    }
    return result;
}

std::string formatComment(const char* format, va_list args)
{
    TextBuffer buffer;
    buffer.formatV(format, args);
    return commentLines(buffer.text());
}

// Finds a named element in a vector sorted by name, inserting a new one when absent.
template <class Element, class... Extra>
Element& findOrInsertIniElement(std::vector<Element>& elements, std::string name, Extra... extra)
{
    // lower_bound gives the place where name is or belongs, so inserting there keeps the order
    // that the searches need. Inserting can move elements: references returned earlier for the
    // same vector may no longer be valid.
    auto place = std::lower_bound(elements.begin(), elements.end(), name,
                                  [](const Element& element, const std::string& key) { return element.name() < key; });
    if (place != elements.end() && place->name() == name)
        return *place;
    return *elements.insert(place, Element(std::move(name), extra...));
}

template <class Element>
const Element* findIniElement(const std::vector<Element>& elements, const std::string& name)
{
    auto place = std::lower_bound(elements.begin(), elements.end(), name,
                                  [](const Element& element, const std::string& key) { return element.name() < key; });
    return place != elements.end() && place->name() == name ? &*place : nullptr;
}

std::string_view skipSpace(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

} // namespace

std::string IniVariable::getText(const char* defaultText) const
{
    if (hasValue())
        return value();
    return defaultText ? defaultText : "";
}

// The result tells whether out has changed, not whether a value was found.
bool IniVariable::getFloat(float& out, float defaultValue) const
{
    const float result = hasValue() ? stringToFloat(value().c_str()) : defaultValue;
    const bool changed = out != result;
    out = result;
    return changed;
}

bool IniVariable::getBool(bool& out, bool defaultValue) const
{
    bool result = defaultValue;
    if (hasValue()) {
        static constexpr const char* trueWords[] = {"yes", "true", "on", "enable", "use", "ok"};
        const std::string word = lowerCased(value());
        // With a value present the default plays no part: a word outside the list, "1" included,
        // reads as false.
        result = std::any_of(std::begin(trueWords), std::end(trueWords),
                             [&](const char* candidate) { return word == candidate; });
    }
    const bool changed = out != result;
    out = result;
    return changed;
}

// Matches without regard to case; with the names "Low" and "High", the value "HIGH" gives 1.
// Without a value the default's own name is looked up instead, so a repeated name gives its first
// index. A text that matches nothing is logged and gives defaultIndex.
bool IniVariable::getEnum(unsigned& out, unsigned defaultIndex, const char* const* names, unsigned count) const
{
    std::string text;
    if (hasValue())
        text = value();
    else if (names && defaultIndex < count && names[defaultIndex])
        text = names[defaultIndex];
    const std::string wanted = lowerCased(text);
    unsigned result = defaultIndex;
    bool found = false;
    for (unsigned i = 0; names && i < count && !found; ++i) {
        if (names[i] && lowerCased(names[i]) == wanted) {
            result = i;
            found = true;
        }
    }
    if (!found)
        engineLog().error("Invalid enum value in INI variable [%s]: %s", name_.c_str(), text.c_str());
    const bool changed = out != result;
    out = result;
    return changed;
}

void IniVariable::setText(const char* text)
{
    // Fixed values are guarded here, which is why parse lifts the mark before setting one.
    if (fixed_)
        return;
    if (!text || !*text)
        value_.clear();
    else
        value_.set(text);
}

void IniVariable::setBool(bool value)
{
    setText(value ? "YES" : "NO");
}

void IniVariable::setComment(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    comment_.set(";" + formatComment(format, args) + "\r\n");
    va_end(args);
}

void IniVariable::appendComment(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    comment_.set(comment_.text() + ";" + formatComment(format, args) + "\r\n");
    va_end(args);
}

void IniVariable::prependComment(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string& old = comment_.text();
    // Drops the blank lines at the head of the old comment. The search gives npos when there is
    // nothing else, and min turns that into the size, for which substr is empty.
    const std::size_t rest = std::min(old.find_first_not_of("\r\n"), old.size());
    comment_.set(";" + formatComment(format, args) + "\r\n" + old.substr(rest));
    va_end(args);
}

void IniCategory::setComment(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    comment_.set("\r\n;" + formatComment(format, args) + "\r\n");
    va_end(args);
}

// createFixed counts for a new variable alone; an existing one keeps its state.
IniVariable& IniCategory::variable(const char* name, bool createFixed)
{
    return findOrInsertIniElement(variables_, cutIniName(name, IniVariable::MaxNameLength), createFixed);
}

const IniVariable* IniCategory::find(const char* name) const
{
    return findIniElement(variables_, cutIniName(name, IniVariable::MaxNameLength));
}

void readIniFloat(const IniCategory* section, const char* key, float& out, float fallback)
{
    const IniVariable* variable = section ? section->find(key) : nullptr;
    if (variable)
        variable->getFloat(out, fallback);
    else
        out = fallback;
}

// Unlike readIniFloat it creates a missing key, as a fixed variable without a value; a later parse
// with fixedLayer false then passes over that key. atoi reads the leading number, so "12px" gives
// 12 and a plain word gives 0.
int32_t readIniInt(IniCategory& section, const char* key, int32_t defaultValue)
{
    const IniVariable& variable = section.variable(key, true);
    return variable.hasValue() ? std::atoi(variable.value().c_str()) : defaultValue;
}

IniCategory& IniFile::category(const char* name)
{
    return findOrInsertIniElement(categories_, cutIniName(name, IniCategory::MaxNameLength));
}

const IniCategory* IniFile::find(const char* name) const
{
    return findIniElement(categories_, cutIniName(name, IniCategory::MaxNameLength));
}

// A malformed line is logged and skipped, so the result is 1 whatever the text holds. fixedLayer
// marks the variables it sets as fixed, which shields them from ordinary layers read later.
int IniFile::parse(DataStream& stream, bool fixedLayer)
{
    LineList lines;
    readLines(stream, lines);

    bool haveCategory = false;
    std::string categoryName;
    // Number of the last category or variable line dealt with. A malformed line doesn't move it,
    // so comments above one go to the next good line.
    int lastHandled = -1;
    // The ';' lines since the last category or variable line, each ending in CR LF.
    const auto commentBlock = [&](int line) {
        std::string block;
        for (int i = lastHandled + 1; i < line; ++i) {
            const std::string_view rest = skipSpace(lines[static_cast<std::size_t>(i)]);
            if (!rest.empty() && rest.front() == ';') {
                block += rest;
                block += "\r\n";
            }
        }
        return block;
    };

    for (int number = 0; number < static_cast<int>(lines.size()); ++number) {
        const std::string& line = lines[static_cast<std::size_t>(number)];
        const std::string_view rest = skipSpace(line);
        if (rest.empty() || rest.front() == ';')
            continue;

        if (rest.front() == '[') {
            const std::size_t close = rest.find(']');
            if (close == std::string_view::npos) {
                engineLog().error("INI file error: invalid category line %i:\"%s\"", number, line.c_str());
                continue;
            }
            // In "[Video]" the closing bracket is at 6, so the name is the five characters from 1;
            // text behind the bracket is ignored.
            categoryName = std::string(rest.substr(1, close - 1));
            haveCategory = true;
            IniCategory& category = this->category(categoryName.c_str());
            // Must run before lastHandled moves, or the block would be empty.
            category.setRawComment(commentBlock(number));
            lastHandled = number;
            continue;
        }

        if (!haveCategory) {
            engineLog().error("INI file error: expected category before line %i:\"%s\"", number, line.c_str());
            continue;
        }
        // The first '=' splits the line, so "a=b=c" has the value "b=c".
        const std::size_t equals = rest.find('=');
        if (equals == std::string_view::npos) {
            engineLog().error("INI file error: expected variable value operator '='  at line %i:\"%s\"", number,
                              line.c_str());
            continue;
        }

        std::string_view name = rest.substr(0, equals);
        // formatFile pads names with spaces to line up the values; they come off here.
        const std::size_t nameEnd = name.find_last_not_of(" \t");
        name = nameEnd == std::string_view::npos ? std::string_view() : name.substr(0, nameEnd + 1);
        // A cut name could be another key (or end in a blank): the line is refused instead.
        if (name.size() > static_cast<std::size_t>(IniVariable::MaxNameLength)) {
            engineLog().error("INI file error: variable name longer than %i characters at line %i:\"%s\"",
                              IniVariable::MaxNameLength, number, line.c_str());
            continue;
        }

        std::string_view value = skipSpace(rest.substr(equals + 1));
        // Quotes keep blanks in a value; without them it ends at the first blank, and "12 ; note"
        // gives 12. Text behind the closing quote is dropped.
        if (!value.empty() && value.front() == '"') {
            const std::size_t close = value.find('"', 1);
            if (close == std::string_view::npos) {
                engineLog().error("INI file error: expected variable value end braced [\"] at line %i:\"%s\"", number,
                                  line.c_str());
                continue;
            }
            value = value.substr(1, close - 1);
        } else {
            value = value.substr(0, value.find_first_of(" \t"));
        }

        IniVariable& variable = this->category(categoryName.c_str()).variable(std::string(name).c_str(), false);
        const bool wasFixed = variable.fixed();
        if (!fixedLayer && wasFixed) {
            // The line counts as handled even so, or its comments would land on the next variable.
            lastHandled = number;
            continue;
        }
        const std::string valueText(value);
        if (fixedLayer) {
            variable.setFixed(false);
            variable.setText(valueText.c_str());
            variable.setFixed(true);
        } else {
            variable.setText(valueText.c_str());
        }
        // The block above the line replaces an earlier comment, so reading a file
        // again never repeats its comments.
        std::string block = commentBlock(number);
        if (!wasFixed && !block.empty())
            variable.setRawComment(std::move(block));
        lastHandled = number;
    }
    return 1;
}

int IniFile::read(const char* path, bool fixedLayer)
{
    engineLog().info("Read INI file from [%s]", path ? path : "");
    auto stream = path ? WinFileStream::openRead(path) : nullptr;
    if (!stream) {
        engineLog().error("Can't read configuration file from  [%s]", path ? path : "");
        return -1;
    }
    return parse(*stream, fixedLayer);
}

namespace {

std::string formatFile(const std::vector<IniCategory>& categories, int pass)
{
    // fixed() as a number is the pass: 0 takes the ordinary variables, 1 the fixed ones.
    const auto inPass = [pass](const IniVariable& variable) { return static_cast<int>(variable.fixed()) == pass; };
    std::string text;
    for (const IniCategory& category : categories) {
        const auto& variables = category.variables();
        if (std::none_of(variables.begin(), variables.end(), inPass))
            continue;
        if (!category.comment().empty())
            text += "\r\n" + category.comment();
        text += "[" + category.name() + "]\r\n";
        // Widest name in the category, counting variables of the other pass too: with "Width" and
        // "Fullscreen" it is 10, and "Width" gets 5 spaces.
        std::size_t width = 0;
        for (const IniVariable& variable : variables)
            width = std::max(width, variable.name().size());
        for (const IniVariable& variable : variables) {
            // Without a value, pass 0 leaves a variable out, while pass 1 still writes its
            // comment.
            if (!inPass(variable) || (!variable.hasValue() && pass == 0))
                continue;
            if (!variable.comment().empty())
                text += "\r\n" + variable.comment();
            if (!variable.hasValue())
                continue;
            text += variable.name();
            text.append(width - variable.name().size(), ' ');
            // A value with a blank or tab would be cut at it when read again.
            if (variable.value().find_first_of(" \t") != std::string::npos)
                text += " = \"" + variable.value() + "\"\r\n";
            else
                text += " = " + variable.value() + "\r\n";
        }
        text += "\r\n";
    }
    return text;
}

} // namespace

// Returns 1 on success, -1 with no path or when the file can't be created, -2 when writing fails
// and -3 for a failure at another step, such as the commit.
int IniFile::write(const char* path, int pass, platform::system::FileCalls& calls)
{
    const std::string target = path ? path : "";
    engineLog().info("Write INI file to [%s]", target.c_str());
    const std::string text = formatFile(categories_, pass);

    // The text replaces the target whole or not at all, so a failed write leaves
    // the previous file as it was.
    using Step = platform::system::AtomicFile::Step;
    int result = -1;
    if (!target.empty()) {
        // Opening the file tells whether the folders are there.
        createDirectoriesFor(target.c_str());
        platform::system::AtomicFile file(target, calls);
        if (file.open() && file.write(text.data(), text.size()) && file.commit())
            result = 1;
        else if (file.failedStep() != Step::Create)
            result = file.failedStep() == Step::Write ? -2 : -3;
    }
    if (result < 0)
        engineLog().error("Can't write configuration file to [%s]", target.c_str());
    return result;
}

// The user's file comes second, so its values win where both set a key. It is optional; the test
// avoids an error in the log when it is absent.
void IniFile::readGameConfig()
{
    const PathTable& paths = enginePaths();
    read(paths.get(PathTable::GameIni), true);
    const char* userIni = paths.get(PathTable::UserIni);
    if (platform::system::isFile(userIni))
        read(userIni, true);
}

// Writes before reading: with both pending, a read first would replace changed values by those of
// the old file. The flags are cleared beforehand, so a failed attempt isn't repeated by the next
// call.
void IniFile::syncSetupFile()
{
    const char* setupIni = enginePaths().get(PathTable::SetupIni);
    if (writePending) {
        writePending = false;
        write(setupIni, 0);
    }
    if (readPending) {
        readPending = false;
        read(setupIni, false);
    }
}

// Leaves out as it was when the clipboard gives no text. The platform side uses UTF-8, hence the
// conversions here and in setClipboardText.
bool getClipboardText(std::string& out)
{
    std::string text;
    if (!platform::window::clipboardText(text))
        return false;
    out = fromUtf8(text);
    return true;
}

void setClipboardText(const char* text)
{
    if (!text)
        return;
    platform::window::setClipboardText(toUtf8(text));
}
