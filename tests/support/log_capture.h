// Captures the launcher's log lines while it lives, as "LEVEL message" per target.
#pragma once

#include "lib/logging.h"

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vx::testing {

class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()) { vx::log::add_sink(sink_); }
    ~LogCapture() { vx::log::remove_sink(sink_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines of one target, "WARN message" (levels as the log file writes them).
    std::vector<std::string> lines(std::string_view target) const {
        std::lock_guard lock(sink_->lines_mutex);
        std::vector<std::string> out;
        for (const auto& [name, line] : sink_->captured)
            if (name == target) out.push_back(line);
        return out;
    }

    // Every captured line of every target, as the log file would hold it.
    std::string all_text() const {
        std::lock_guard lock(sink_->lines_mutex);
        std::string out;
        for (const auto& [name, line] : sink_->captured) out += "[" + name + "] " + line + "\n";
        return out;
    }

    void clear() {
        std::lock_guard lock(sink_->lines_mutex);
        sink_->captured.clear();
    }

private:
    struct Sink final : spdlog::sinks::base_sink<std::mutex> {
        std::mutex lines_mutex;
        std::vector<std::pair<std::string, std::string>> captured;

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            static constexpr const char* kLevels[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "ERROR", ""};
            std::lock_guard lock(lines_mutex);
            captured.emplace_back(std::string(msg.logger_name.data(), msg.logger_name.size()),
                                  std::string(kLevels[msg.level]) + " " +
                                      std::string(msg.payload.data(), msg.payload.size()));
        }
        void flush_() override {}
    };

    std::shared_ptr<Sink> sink_;
};

} // namespace vx::testing
