/*
 * Parses the build stamp as local time and writes it back in ctime's form, giving up with an empty
 * string when a step fails.
 */
#include "core/BuildInfo.h"

#include <cstring>
#include <ctime>

std::string engineBuildTimeText()
{
    std::tm parsed{};
    if (!strptime(engineBuildStamp, "%Y-%m-%d %H:%M:%S", &parsed))
        return {};
    // A negative value makes mktime work out daylight saving itself; the zero left by clearing
    // would claim standard time.
    parsed.tm_isdst = -1;
    const time_t stamp = mktime(&parsed);
    char text[64] = {};
    if (stamp == -1 || !ctime_r(&stamp, text))
        return {};
    text[std::strcspn(text, "\r\n")] = '\0';
    return text;
}
