// Reading, comparing and rewriting the frame-rate constant of DAZAvo.exe.
#include "commands/launch/fps_patch.h"
#include "commands/launch/launch_log.h"

#include "launcher/game_state.h"
#include "launcher/process.h"
#include "lib/json_read.h"
#include "lib/logging.h"
#include "lib/text.h"
#include "platform/file_io.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fmt/format.h>
#include <vector>

namespace vx::commands::launch {

namespace {

// Formats bytes for the error text: C7 45 94 becomes "[C7, 45, 94]".
std::string hex_list(const std::uint8_t *bytes, std::size_t size) {
    std::string out = "[";
    for (std::size_t i = 0; i < size; ++i)
        out += fmt::format("{}{:02X}", i ? ", " : "", bytes[i]);
    return out + "]";
}

// Lowest byte first, whatever the machine's own byte order. For example 60.0f has the bits
// 0x42700000 and gives 00 00 70 42.
std::array<std::byte, 4> le_bytes(float value) {
    auto bits = std::bit_cast<std::uint32_t>(value);
    return {std::byte(bits & 0xFF), std::byte((bits >> 8) & 0xFF), std::byte((bits >> 16) & 0xFF),
            std::byte(bits >> 24)};
}

// The reverse of le_bytes. Each byte is widened to 32 bits before its shift, so the top byte lands
// in bits 24 to 31 without overflowing a signed int.
float from_le_bytes(const std::array<std::byte, 4> &b) {
    auto bits = std::to_integer<std::uint32_t>(b[0]) | std::to_integer<std::uint32_t>(b[1]) << 8 |
                std::to_integer<std::uint32_t>(b[2]) << 16 |
                std::to_integer<std::uint32_t>(b[3]) << 24;
    return std::bit_cast<float>(bits);
}

// Logs the refusal and returns its text, so the check of the client table and a failed open give
// the player the same message.
std::string in_use() {
    logger()->warn("patch_dazavo_fps: DAZAvo.exe is locked (game running?)");
    return "DAZAvo.exe is in use by another process. Please close all running game clients and "
           "try again.";
}

} // namespace

std::expected<FpsPatchResult, std::string>
apply_fps_patch_unless_running(AppHandle &app, std::string_view install_path, float fps) {
    // A cap of 0 or below writes nothing, so a running client is no obstacle and apply_fps_patch
    // can answer directly.
    if (fps > 0.0f) {
        std::error_code ec;
        auto exe =
            std::filesystem::canonical(std::filesystem::path(install_path) / "DAZAvo.exe", ec);
        // If the executable's path cannot be resolved, the table check is skipped and
        // apply_fps_patch reports what is wrong with the file.
        if (!ec) {
            auto tracked = app.state<launcher::GameLauncherState>().snapshot.with(
                [&](const launcher::GameStateSnapshot &s) {
                    // Only the pids are collected inside the callback; whether the processes are
                    // alive is asked afterwards, outside it.
                    std::vector<std::uint32_t> pids;
                    for (const auto &client : s.clients)
                        if (client.executable == exe)
                            pids.push_back(client.pid);
                    return pids;
                });
            if (!tracked)
                return std::unexpected(launcher::lock_poisoned_text(tracked.error()));
            // A client that has just ended may still be listed until its watcher sees it.
            if (std::ranges::any_of(*tracked, launcher::is_process_alive))
                return std::unexpected(in_use());
        }
    }
    return apply_fps_patch(install_path, fps);
}

std::string fps_text(float fps) {
    if (std::isnan(fps))
        return "NaN";
    auto text = json::f32_text(fps);
    // Whole values lose their last two characters, so "60.0" becomes "60", while "59.94" stays as
    // it is.
    if (text.ends_with(".0"))
        text.resize(text.size() - 2);
    return text;
}

std::expected<FpsPatchResult, std::string> apply_fps_patch(std::string_view install_path,
                                                           float fps) {
    auto out = logger();
    // Both optionals stay empty here because the file was never opened, so no previous value is
    // known.
    if (fps <= 0.0f) {
        out->info("patch_dazavo_fps: fps<=0, skipping (no-op)");
        return FpsPatchResult{false, std::nullopt, std::nullopt, "FPS uncapped — no patch applied"};
    }

    auto exe = std::filesystem::path(install_path) / "DAZAvo.exe";
    std::error_code ec;
    // Checked before opening so that a missing executable gets its own message instead of a
    // general open error.
    auto status = std::filesystem::status(exe, ec);
    if (ec || !std::filesystem::exists(status))
        return std::unexpected(
            fmt::format("DAZAvo.exe not found in {}", text::path_excerpt(install_path)));

    auto opened = platform::ReadWriteFile::open_existing(exe);
    if (!opened) {
        if (opened.error().kind == platform::FileErrorKind::InUse)
            return std::unexpected(in_use());
        return std::unexpected(
            fmt::format("Failed to open DAZAvo.exe: {}", opened.error().message));
    }
    auto &file = *opened;

    if (auto sought = file.seek(FPS_PREFIX_OFFSET); !sought)
        return std::unexpected(
            fmt::format("Failed to seek in DAZAvo.exe: {}", sought.error().message));
    std::array<std::byte, FPS_PREFIX.size()> prefix{};
    if (auto read = file.read_exact(prefix.data(), prefix.size()); !read)
        return std::unexpected(
            fmt::format("Failed to read DAZAvo.exe prefix: {}", read.error().message));
    // The three bytes before the value must match before anything is written. In another build
    // this offset may hold unrelated code, which the write would overwrite.
    if (std::memcmp(prefix.data(), FPS_PREFIX.data(), FPS_PREFIX.size()) != 0) {
        return std::unexpected(fmt::format(
            "Unexpected bytes at 0x{:04X}: {} (expected {}). DAZAvo.exe may be a different build "
            "than "
            "the launcher expects — aborting to avoid corrupting the file.",
            FPS_PREFIX_OFFSET,
            hex_list(reinterpret_cast<const std::uint8_t *>(prefix.data()), prefix.size()),
            hex_list(FPS_PREFIX.data(), FPS_PREFIX.size())));
    }

    // No seek is needed: reading three bytes from 0x1153 left the position at 0x1156, which is
    // FPS_VALUE_OFFSET.
    std::array<std::byte, 4> current_bytes{};
    if (auto read = file.read_exact(current_bytes.data(), current_bytes.size()); !read)
        return std::unexpected(
            fmt::format("Failed to read current FPS bytes: {}", read.error().message));
    float current = from_le_bytes(current_bytes);

    // Compares bytes, not floats, so only the identical bit pattern counts as already set and the
    // file is left unwritten.
    if (current_bytes == le_bytes(fps)) {
        out->info("patch_dazavo_fps: already set to {} — no write needed", fps_text(fps));
        return FpsPatchResult{false, current, fps,
                              fmt::format("FPS already set to {}", fps_text(fps))};
    }

    // Reading the current value moved the position on to 0x115A, so it has to go back to 0x1156 or
    // the write would hit the four bytes after the constant.
    if (auto sought = file.seek(FPS_VALUE_OFFSET); !sought)
        return std::unexpected(
            fmt::format("Failed to seek for FPS write: {}", sought.error().message));
    auto new_bytes = le_bytes(fps);
    if (auto written = file.write_all(new_bytes.data(), new_bytes.size()); !written)
        return std::unexpected(
            fmt::format("Failed to write FPS patch: {}", written.error().message));
    // Success is reported only after the flush; if it fails, the caller gets an error although the
    // write itself went through.
    if (auto synced = file.sync(); !synced)
        return std::unexpected(
            fmt::format("Failed to flush FPS patch: {}", synced.error().message));

    out->info("Patched DAZAvo.exe FPS: {} -> {}", fps_text(current), fps_text(fps));
    return FpsPatchResult{
        true, current, fps,
        fmt::format("FPS cap updated: {} → {}", fps_text(current), fps_text(fps))};
}

} // namespace vx::commands::launch
