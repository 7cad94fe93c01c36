/*
 * Fills a local record first and moves its lines into the members only after the read succeeded;
 * clearing also asks for their memory back.
 */
#include "model/animation/TextFileLines.h"

#include "core/TextUtils.h"

bool TextFileLines::load(const char* filePath)
{
    TextFileRecord record;
    if (!filePath || !readTextFileWithTime(filePath, record))
        return false;
    lines = std::move(record.lines);
    count = static_cast<int32_t>(lines.size());
    path = filePath;
    writeTime = record.writeTime;
    return true;
}

void TextFileLines::clearLines()
{
    lines.clear();
    lines.shrink_to_fit();
}
