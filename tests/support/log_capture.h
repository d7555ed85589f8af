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

struct LoggedLine {
    std::string target;
    std::string level; // "TRACE", "DEBUG", "INFO", "WARN", "ERROR"
    std::string message;
};

class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()) { vx::log::add_sink(sink_); }
    ~LogCapture() { vx::log::remove_sink(sink_); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<LoggedLine> lines() const {
        std::lock_guard lock(sink_->lines_mutex);
        return sink_->captured;
    }
    // Lines of one target, as "LEVEL message".
    std::vector<std::string> of(std::string_view target) const {
        std::vector<std::string> out;
        for (const auto &line : lines())
            if (line.target == target)
                out.push_back(line.level + " " + line.message);
        return out;
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex lines_mutex;
        std::vector<LoggedLine> captured;

    protected:
        void sink_it_(const spdlog::details::log_msg &msg) override {
            static constexpr const char *kLevels[] = {"TRACE", "DEBUG", "INFO", "WARN",
                                                      "ERROR", "ERROR", "OFF"};
            std::lock_guard lock(lines_mutex);
            captured.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()),
                                kLevels[static_cast<int>(msg.level)],
                                std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
};

} // namespace vx::testing
