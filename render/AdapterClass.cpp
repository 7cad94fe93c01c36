// Adapter classification by description.

#include "render/AdapterClass.h"

#include <cctype>
#include <string>

#include "core/Logger.h"

// With digits = 4, "radeon 9600" gives 9600; with digits = 3 the same text gives 0, because the
// run is longer than asked. Callers can therefore ask for both lengths, and one run answers only
// one of them.
int modelNumber(std::string_view text, int digits)
{
    std::string run;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            run += c;
            continue;
        }
        // The first run that is long enough ends the search, so an overlong run hides later ones.
        if (static_cast<int>(run.size()) >= digits)
            break;
        run.clear();
    }
    return static_cast<int>(run.size()) == digits ? std::stoi(run) : 0;
}

namespace {

// A four-digit number decides before a three-digit one, and without either the class stays
// `current`. The bands don't rise steadily: 1600 is high, 7000 and 9550 are low, 9650 is medium
// and 9700 is high.
int atiClass(const std::string& text, int n4, int n3, int current)
{
    int result = current;
    if (n4 != 0) {
        if (n4 < 1600)
            result = adapterclass::Low;
        else if (n4 < 7000)
            result = adapterclass::High;
        else if (n4 < 9600)
            result = adapterclass::Low;
        else if (n4 < 9700)
            result = adapterclass::Medium;
        else
            result = adapterclass::High;
    } else if (n3 != 0) {
        result = n3 < 600 ? adapterclass::Low : n3 < 700 ? adapterclass::Medium : adapterclass::High;
    }
    // These words are tested last so that they override whatever the number gave.
    for (const char* old : {"rage", "mach", "264vt"}) {
        if (text.find(old) != std::string::npos)
            result = adapterclass::Low;
    }
    return result;
}

int nvidiaClass(const std::string& text, int n4, int n3, int current, AdapterFlags& flags)
{
    if (n4 != 0) {
        if (n4 <= 5700)
            return adapterclass::Low;
        // Numbers from 6100 to 6199 also set the memory flag: 6150 is medium with the flag, 6200
        // medium without it.
        if (n4 >= 6100 && n4 < 6200) {
            flags.lowMemoryByName = true;
            return adapterclass::Medium;
        }
        return n4 < 6600 ? adapterclass::Medium : adapterclass::High;
    }
    if (n3 != 0) {
        // 256 has to be caught before the next test, which would class it as high.
        if (n3 == 256)
            return adapterclass::Low;
        return n3 >= 130 ? adapterclass::High : current;
    }
    if (text.find("quadro") != std::string::npos)
        return adapterclass::High;
    if (text.find("geforce") != std::string::npos)
        return adapterclass::Low;
    return current;
}

} // namespace

int classifyAdapterDescription(std::string_view description, bool currentGeneration, AdapterFlags& flags)
{
    if (currentGeneration)
        return adapterclass::High;

    // The words searched for are all in lower case, so the description is folded first.
    std::string text(description);
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto contains = [&](const char* word) { return text.find(word) != std::string::npos; };
    const int n4 = modelNumber(text, 4);
    const int n3 = modelNumber(text, 3);

    // High is the default for an unknown description. The vendor tests run in order and a later
    // match replaces an earlier result.
    int result = adapterclass::High;
    if (contains("ati"))
        result = atiClass(text, n4, n3, result);
    if (contains("nvidia"))
        result = nvidiaClass(text, n4, n3, result, flags);
    if (contains("riva") || contains("matrox"))
        result = adapterclass::Low;
    if (contains("intel"))
        result = (contains("g4") || contains("gm4")) ? adapterclass::Medium : adapterclass::Low;
    const bool sis = contains("sis");
    if (sis)
        result = adapterclass::Low;

    // The flag is only ever set here, so a value the caller already had stays.
    if (sis || result == adapterclass::Low) {
        flags.fixedPipeline = true;
        engineLog().systemInfo("The video adapter class is estimated as LOW. Forcing the FIXED PIPELINE.");
    }
    return result;
}
