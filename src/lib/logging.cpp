// Logger registry, line format and the size-limited file sink.
#include "lib/logging.h"

#include "lib/utf8.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include <cstdio>
#include <ctime>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

namespace vx::log {

namespace {

// Levels outside the named ones, such as off, fall to INFO, and critical shares ERROR, so a line
// carries one of five words.
const char* level_text(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARN";
    case spdlog::level::err:
    case spdlog::level::critical: return "ERROR";
    default: return "INFO";
    }
}

// base_sink holds its mutex around each sink_it_ call, so the derived sinks may change their
// members there without a lock of their own. Since flush_ does nothing, a sink that needs flushing
// must do it inside sink_it_, as StdoutSink does.
class LineSink : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void flush_() override {}
};

class StdoutSink final : public LineSink {
public:
    // Atomic because set_stdout_enabled stores to it without holding the sink's mutex.
    std::atomic<bool> enabled{true};

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        if (!enabled.load()) return;
        auto line = format_line(msg);
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
};

class SizeLimitedFileSink final : public LineSink {
public:
    SizeLimitedFileSink(std::filesystem::path file, std::uintmax_t max_bytes)
        : file_(std::move(file)), max_bytes_(max_bytes) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        auto line = format_line(msg);
        line.push_back('\n');
        // The file is opened by the first line rather than the constructor, and again after a
        // failed open or write.
        if (!out_)
            open();
        // The line feed counts too: with a limit of 40000 and 39950 bytes held, a 50-byte line
        // still fits, while a 51-byte line starts the file anew. An empty file takes a line of
        // whatever length, since deleting it would gain no room.
        if (size_ > 0 && size_ + line.size() > max_bytes_) {
            // The handle is closed before the file is removed, so that open() starts a new file
            // instead of writing on to the deleted one.
            out_.reset();
            std::error_code ec;
            std::filesystem::remove(file_, ec);
            size_ = 0;
            open();
        }
        // If opening failed, this line is dropped; out_ stays empty, so the next line tries again.
        if (!out_) return;
        // Only a complete write is counted here. After a failed one, reopening measures the file,
        // which takes in whatever part reached the disk.
        if (out_->write_all(line))
            size_ += line.size();
        else
            out_.reset(); // opened again for the next line
    }

private:
    // The log holds the player's name and paths: its folders and the file are the user's alone.
    void open() {
        (void)platform::create_dirs(file_.parent_path());
        // A file left by an earlier run counts with its whole size.
        std::error_code ec;
        auto existing = std::filesystem::file_size(file_, ec);
        // A file that can't be measured, as when it doesn't exist yet, counts as empty.
        size_ = ec ? 0 : existing;
        if (auto file = platform::OutputFile::append(file_))
            out_.emplace(std::move(*file));
    }

    std::filesystem::path file_;
    std::uintmax_t max_bytes_;
    std::uintmax_t size_ = 0;
    std::optional<platform::OutputFile> out_;
};

// Every logger writes through the one `dist` sink, so a sink added or removed there also affects
// loggers handed out earlier. `mutex` guards `file_sink` and `loggers`; `dist` does its own
// locking.
struct Registry {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::shared_ptr<StdoutSink> stdout_sink = std::make_shared<StdoutSink>();
    std::shared_ptr<spdlog::sinks::sink> file_sink;
    // The transparent comparison lets get() look up a string_view without building a string.
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;

    Registry() { dist->add_sink(stdout_sink); }
};

Registry& registry() {
    static Registry* instance = new Registry(); // never destroyed: detached tasks may log at exit
    return *instance;
}

// The escaped form of the character at `text[i]`; `i` moves past it. A UTF-8 sequence is one piece,
// so a cut between pieces never splits a character or an escape.
std::string escaped_piece(std::string_view text, std::size_t &i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Past the end of the text the following bytes read as 0, which matches none of the sequences
    // below.
    auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    if (c == '\r' || c == '\n' || c == '\t') {
        ++i;
        return c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\t";
    }
    if (c < 0x20 || c == 0x7f) {
        ++i;
        return fmt::format("\\x{:02x}", c);
    }
    if (c == 0xc2 && next >= 0x80 && next <= 0x9f) { // U+0080..U+009F
        i += 2;
        return fmt::format("\\u{:04x}", next);
    }
    if (c == 0xe2 && next == 0x80 && (third == 0xa8 || third == 0xa9)) {
        i += 3;
        return third == 0xa8 ? "\\u2028" : "\\u2029";
    }
    auto start = i;
    (void)utf8::next_char(text, i);
    return std::string(text.substr(start, i - start));
}

// Appends the escaped `text` to `out` while it fits within `limit` bytes; whether all of it did.
bool append_escaped(std::string &out, std::string_view text, std::size_t limit) {
    for (std::size_t i = 0; i < text.size();) {
        auto piece = escaped_piece(text, i);
        // The limit applies to all of `out`, including what it held before the call. On false, the
        // pieces that fitted remain in `out`.
        if (out.size() + piece.size() > limit)
            return false;
        out += piece;
    }
    return true;
}

} // namespace

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // npos is the largest size, so the limit is never reached and the result needs no check.
    append_escaped(out, text, std::string::npos);
    return out;
}

std::string format_line(const spdlog::details::log_msg& msg) {
    auto seconds = std::chrono::system_clock::to_time_t(msg.time);
    std::tm tm{};
    // gmtime_r fills the caller's own `tm`, so threads logging at once don't share a buffer. Years
    // count from 1900 and months from 0, hence the additions below.
    gmtime_r(&seconds, &tm);
    auto line = fmt::format(
        "[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] ", tm.tm_year + 1900, tm.tm_mon + 1,
        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
        escape_controls(std::string_view(msg.logger_name.data(), msg.logger_name.size())),
        level_text(msg.level));
    // A message too long for the line is cut between characters and ends in "…".
    const std::string_view message(msg.payload.data(), msg.payload.size());
    const auto head = line.size();
    if (append_escaped(line, message, kMaxLogLineBytes))
        return line;
    constexpr std::string_view kCut = "…";
    // The first attempt may have filled the line to its limit, so the message is dropped back to
    // the prefix and added again with room for the mark: "…" takes 3 bytes in UTF-8, leaving 8192
    // - 3 = 8189.
    line.resize(head);
    append_escaped(line, message, kMaxLogLineBytes - kCut.size());
    return line.append(kCut);
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    auto& reg = registry();
    // Held across both lookup and insertion, so two threads asking for the same new target get the
    // same logger.
    std::lock_guard lock(reg.mutex);
    if (auto it = reg.loggers.find(target); it != reg.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(target), reg.dist);
    // spdlog loggers start at info, which would drop trace and debug records.
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    reg.loggers.emplace(std::string(target), logger);
    return logger;
}

std::shared_ptr<spdlog::logger> transient(std::string_view target) {
    // No registry lock is needed: the logger map isn't touched, and `dist` is never replaced once
    // the registry exists.
    auto logger = std::make_shared<spdlog::logger>(std::string(target), registry().dist);
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    return logger;
}

void init_file(const std::filesystem::path& log_dir, std::string_view package_name) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    // The earlier file sink is detached first, so a second call moves the log to the new file
    // instead of writing to both.
    if (reg.file_sink) reg.dist->remove_sink(reg.file_sink);
    reg.file_sink = make_size_limited_file_sink(log_dir / (std::string(package_name) + ".log"),
                                                kMaxLogFileBytes);
    reg.dist->add_sink(reg.file_sink);
}

void set_stdout_enabled(bool enabled) { registry().stdout_sink->enabled.store(enabled); }

void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) { registry().dist->add_sink(std::move(sink)); }

// The sink is matched by pointer, so callers must keep the one they passed to add_sink.
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) { registry().dist->remove_sink(sink); }

std::shared_ptr<spdlog::sinks::sink> make_size_limited_file_sink(const std::filesystem::path& file,
                                                                 std::uintmax_t max_bytes) {
    return std::make_shared<SizeLimitedFileSink>(file, max_bytes);
}

} // namespace vx::log
