/*
 * Appends load-progress reports to a public vector in arrival order, so that a test can compare
 * the whole sequence afterwards, repeats included.
 */
#pragma once
// A load-progress display that keeps every report it is given.

#include <cstdint>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

#include "core/LoadProgress.h"

namespace testsupport {

class RecordingProgress : public LoadProgress {
public:
    struct Report {
        int32_t phase;
        float fraction;
        // Fractions compare exactly, so an expected value must be the same float, not merely a
        // close one.
        friend bool operator==(const Report&, const Report&) = default;
        friend std::ostream& operator<<(std::ostream& out, const Report& report)
        {
            return out << "{" << report.phase << ", " << report.fraction << "}";
        }
    };

    void progress(int32_t phase, float fraction) override { reports.push_back({phase, fraction}); }
    std::recursive_mutex& progressLock() override { return lock; }

    std::vector<Report> reports;
    std::recursive_mutex lock;
};

} // namespace testsupport
