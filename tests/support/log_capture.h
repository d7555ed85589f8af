// Captures the launcher's log lines while it lives, so tests can assert what was (not) logged.
#pragma once

#include "lib/logging.h"

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vx::testing {

// Collects log records in memory through an spdlog sink that is registered while a LogCapture
// lives. Logging threads append under lines_mutex; readers copy the list under the same lock, then
// filter and format their copy without holding it. Each query is therefore a snapshot, and two
// calls in a row may differ while other threads log.
struct LogEntry {
    std::string target;
    spdlog::level::level_enum level;
    std::string message;
    bool operator==(const LogEntry&) const = default;
};

class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()) { vx::log::add_sink(sink_); }
    ~LogCapture() { vx::log::remove_sink(sink_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> entries() const {
        std::lock_guard lock(sink_->lines_mutex);
        return sink_->captured;
    }

    std::vector<LogEntry> entries(std::string_view target) const {
        std::vector<LogEntry> out;
        for (auto& e : entries())
            if (e.target == target) out.push_back(e);
        return out;
    }

    // Lines of one target, "WARN message" (levels as the log file writes them).
    std::vector<std::string> lines(std::string_view target) const {
        std::vector<std::string> out;
        for (auto& e : entries(target)) out.push_back(level_text(e.level) + " " + e.message);
        return out;
    }
    std::vector<std::string> of(std::string_view target) const { return lines(target); }

    // Every captured line of every target.
    std::string all_text() const {
        std::string out;
        for (auto& e : entries()) out += "[" + e.target + "] " + level_text(e.level) + " " + e.message + "\n";
        return out;
    }

    void clear() {
        std::lock_guard lock(sink_->lines_mutex);
        sink_->captured.clear();
    }

private:
    static std::string level_text(spdlog::level::level_enum level) {
        // Indexed by spdlog's level number, 0 (trace) to 6 (off). Critical, number 5, shares
        // "ERROR" with number 4, so the text alone does not tell them apart.
        static constexpr const char* kLevels[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "ERROR", ""};
        return kLevels[static_cast<int>(level)];
    }

    struct Sink final : spdlog::sinks::base_sink<std::mutex> {
        // base_sink holds its own mutex around sink_it_, but that member is protected, so the
        // readers in LogCapture need this second one.
        mutable std::mutex lines_mutex;
        std::vector<LogEntry> captured;

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(lines_mutex);
            // The name and payload in msg are views that last only for this call, so both are
            // copied into strings.
            captured.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                                std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
};

} // namespace vx::testing
