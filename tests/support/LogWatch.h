#pragma once
// Watches the engine's log: what a test step added to it.

#include <algorithm>
#include <string>
#include <vector>

#include "core/Logger.h"

namespace testsupport {

class LogWatch {
public:
    LogWatch() : start_(engineLog().records().size()) {}

    // The records added since the watch was made.
    std::vector<LogRecord> records() const
    {
        auto records = engineLog().records();
        return {records.begin() + static_cast<std::ptrdiff_t>(std::min(start_, records.size())), records.end()};
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& record : records())
            out.push_back(record.text);
        return out;
    }
    // True when a record added since the watch holds exactly this text.
    bool saw(const std::string& text) const
    {
        auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }

private:
    std::size_t start_;
};

} // namespace testsupport
