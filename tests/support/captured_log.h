// Records every log line written while it lives (target, level, message), for tests that check
// what a routine logged.
#pragma once

#include "lib/logging.h"

#include <mutex>
#include <spdlog/sinks/base_sink.h>
#include <string>
#include <vector>

namespace vx::testing {

// Collects log lines in memory by hooking a sink into the logging for as long as a CapturedLog
// lives. Logging threads append to the sink while the test reads copies of the list, both under
// the sink's own mutex.
struct LogEntry {
    std::string target;
    spdlog::level::level_enum level;
    std::string message;
    bool operator==(const LogEntry&) const = default;
};

class CapturedLog {
public:
    CapturedLog() : sink_(std::make_shared<Sink>()) { log::add_sink(sink_); }
    ~CapturedLog() { log::remove_sink(sink_); }
    // A copy would share the sink, and the first of the two destroyed would end the capture for
    // both.
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<LogEntry> entries() const {
        std::lock_guard lock(sink_->entries_mutex);
        return sink_->entries;
    }

    // The entries of one target.
    std::vector<LogEntry> of(std::string_view target) const {
        std::vector<LogEntry> out;
        for (auto& e : entries())
            if (e.target == target) out.push_back(e);
        return out;
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        // base_sink already serialises writers with its own mutex, but entries() does not take
        // that one, so readers and writers meet on this.
        mutable std::mutex entries_mutex;
        std::vector<LogEntry> entries;

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(entries_mutex);
            // The message only views its text, so name and payload are copied into strings here.
            entries.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()),
                               msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
};

} // namespace vx::testing
