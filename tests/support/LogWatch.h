#pragma once
// Watches the engine's log: what a test step added to it.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Logger.h"

namespace testsupport {

class LogWatch {
public:
    LogWatch() : start_(engineLog().recordCount()) {}

    // The records added since the watch was made (those the log still holds).
    std::vector<LogRecord> records() const { return engineLog().recordsSince(start_); }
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

    // The first record added since the watch with this text.
    LogRecord recordOf(const std::string& text) const
    {
        for (const auto& record : records()) {
            if (record.text == text)
                return record;
        }
        ADD_FAILURE() << "not logged: " << text;
        return {};
    }

    // Whether the first record with this text went out through the error entry
    // (Logger::error) or a resource entry (resourceError, resourceInfo).
    bool asError(const std::string& text) const { return recordOf(text).category == LogCategory::Errors; }
    bool asResourceError(const std::string& text) const
    {
        const LogRecord record = recordOf(text);
        return record.category == LogCategory::Resources && record.level == LogLevel::SysError;
    }
    bool asResourceInfo(const std::string& text) const
    {
        const LogRecord record = recordOf(text);
        return record.category == LogCategory::Resources && record.level == LogLevel::Info;
    }

private:
    uint64_t start_;
};

} // namespace testsupport
