// The session-storage probe, stage by stage.
#include "commands/diagnostics/storage_probe.h"
#include "commands/diagnostics/diagnostics_log.h"

#include "diagnostics_archive/time_text.h"
#include "lib/logging.h"
#include "lib/text.h"
#include "platform/atomic_file.h"
#include "platform/file_access.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "state/stable_store.h"

#include <chrono>

namespace vx::commands::diagnostics {

namespace {

using std::chrono::system_clock;

// Checks the stable data folder by using it: look at the token file, create the folder, write a
// small file, read it back, compare, delete. One StorageProbeResult is passed along and gathers
// facts; each step that can end the probe returns a finished result to stop or nothing to go on.
// Two process-wide seams let tests step in before the read and the delete, and replace the clock
// that the token file's age is counted on.
void run_hook(std::string_view step, const std::filesystem::path &probe) {
    if (auto hook = probe_step_seam().get())
        hook(step, probe);
}

// Works on its own copy of the facts, so a failed result still carries the path and the token file
// details gathered before it.
StorageProbeResult probe_failure(StorageProbeResult facts, std::string stage, std::string message) {
    facts.ok = false;
    facts.stage = std::move(stage);
    facts.error = std::move(message);
    return facts;
}

// Step 3: the saved token file's existence, time and age; never a failure of the probe.
void look_at_auth_file(StorageProbeResult &result, const std::filesystem::path &folder) {
    std::error_code ec;
    // Doubles as the existence test: on any error the three token file fields keep their defaults.
    auto modified = std::filesystem::last_write_time(folder / vx::state::kStableAuthFile, ec);
    if (ec)
        return;
    result.auth_file_exists = true;
    auto modified_sys = std::chrono::file_clock::to_sys(modified);
    // Rounds down to the whole second: 12.9 s after the epoch becomes 12.
    auto modified_seconds = std::chrono::floor<std::chrono::seconds>(modified_sys);
    // A time before 1970 is left out, though the file still counts as existing.
    if (modified_sys >= system_clock::time_point{})
        result.auth_file_modified_at = vx::diagnostics_archive::rfc3339_utc_seconds(
            std::chrono::time_point_cast<std::chrono::seconds>(modified_seconds));
    // Negative when the file's time lies ahead of the clock; the age then stays empty. Otherwise
    // fractions are cut: 90.7 s is reported as 90.
    auto age = probe_clock_seam().get()() - modified_sys;
    if (age >= system_clock::duration::zero())
        result.auth_file_age_seconds =
            std::chrono::duration_cast<std::chrono::seconds>(age).count();
}

// The folder with every missing parent; a failure ends the probe.
std::optional<StorageProbeResult> make_folder(const StorageProbeResult &facts,
                                              const std::filesystem::path &folder) {
    auto made = platform::create_dirs(folder);
    if (made)
        return std::nullopt;
    logger()->warn("Session storage probe: create_dir_all({}) failed: {}", facts.path,
                   made.error());
    return probe_failure(facts, "createDir",
                         "Could not create the session storage folder: " + made.error() +
                             ". This is usually Windows Controlled Folder Access or antivirus "
                             "blocking the launcher from writing to AppData.");
}

// The probe file written with `content`; a failure ends the probe.
std::optional<StorageProbeResult> write_probe(const StorageProbeResult &facts,
                                              const std::filesystem::path &probe,
                                              const std::string &content) {
    // Gathers create, write and close into one result. The close counts as well, since a write
    // error may surface only there.
    auto written = [&]() -> std::expected<void, platform::FileError> {
        auto file = platform::OutputFile::create(probe);
        if (!file)
            return std::unexpected(file.error());
        if (auto done = file->write_all(content); !done)
            return done;
        return file->close();
    }();
    if (written)
        return std::nullopt;
    logger()->warn("Session storage probe: write({}) failed: {}", probe.string(),
                   written.error().message);
    return probe_failure(
        facts, "write",
        "Could not write a test file to the session storage folder: " + written.error().message +
            ". Most often this means Controlled Folder Access or antivirus is "
            "blocking the launcher. Try adding the launcher executable to your "
            "antivirus allow-list.");
}

// The probe file read back and compared; a failure removes it and ends the probe.
std::optional<StorageProbeResult> read_back(const StorageProbeResult &facts,
                                            const std::filesystem::path &probe,
                                            const std::string &content) {
    // Runs between the write and the read, so a test can change the file in time to reach either
    // failure below.
    run_hook("readBack", probe);
    auto read = platform::read_whole_file(probe);
    std::optional<std::string> read_error;
    if (!read)
        read_error = read.error().message;
    else if (!text::is_valid_utf8(*read))
        read_error = "stream did not contain valid UTF-8";
    // Text that is not UTF-8 ends here as a read failure and never reaches the comparison, whose
    // message quotes the content read.
    if (read_error) {
        (void)platform::delete_file(probe);
        // The outcome of the delete is ignored so that the read failure stays the one reported.
        return probe_failure(facts, "readBack",
                             "Wrote the test file but could not read it back: " + *read_error +
                                 ". The file system may be flaky or a security product may be "
                                 "intercepting reads.");
    }
    // The whole text must match, so a shortened, extended or older file fails.
    if (*read != content) {
        (void)platform::delete_file(probe);
        return probe_failure(facts, "verify",
                             "Test file contents did not match what was written. Expected `" +
                                 content + "`, got `" + *read +
                                 "`. A security product may be rewriting files in this folder.");
    }
    return std::nullopt;
}

// The probe file removed. A file that is already gone was removed all the same: only a file
// left behind is worth a warning, and the probe still succeeds.
StorageProbeResult remove_probe(StorageProbeResult facts, const std::filesystem::path &probe) {
    run_hook("delete", probe);
    // Set before the delete because write and read have already passed. A result can therefore
    // have `ok` true together with a stage and an error, so test `ok`, not whether `error` is
    // empty.
    facts.ok = true;
    if (auto error = platform::delete_file(probe);
        error && error != std::errc::no_such_file_or_directory) {
        auto message = platform::os_error_text(error);
        logger()->warn("Session storage probe: remove_file({}) failed: {}", probe.string(),
                       message);
        facts.stage = "deleteWarning";
        facts.error = "Write/read both worked but the probe file could not be deleted (" + message +
                      "). Sessions will still persist; you can delete `" + kProbeFileName +
                      "` manually from the storage folder.";
        return facts;
    }
    logger()->info("Session storage probe: OK (write/read/delete all succeeded at {})", facts.path);
    return facts;
}

} // namespace

// The order matters: each step relies on what the one before it left on disk.
StorageProbeResult test_session_storage() {
    StorageProbeResult facts;
    auto folder = vx::state::stable_data_dir();
    if (!folder) {
        // Without a stable folder the probe counts as passed: `error` holds a note, `stage` stays
        // empty and so does `path`.
        facts.ok = true;
        facts.error = "Session storage probe only runs on Windows.";
        return facts;
    }
    facts.path = folder->string();
    // Comes before the first step that can fail, so even a createDir failure reports the token
    // file.
    look_at_auth_file(facts, *folder);
    if (auto failed = make_folder(facts, *folder))
        return *failed;

    const auto probe = *folder / kProbeFileName;
    // Read from the system clock itself, not the seam: a test's clock changes the reported age but
    // not the probe's content.
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            system_clock::now().time_since_epoch())
                            .count();
    // At 1700000000000 ms the content is `vexmoor-probe-1700000000000`; a file left from another
    // millisecond would not match.
    const std::string content = "vexmoor-probe-" + std::to_string(now_ms);
    if (auto failed = write_probe(facts, probe, content))
        return *failed;
    if (auto failed = read_back(facts, probe, content))
        return *failed;
    return remove_probe(std::move(facts), probe);
}

// Built on the first call and shared by the whole process. It starts without a hook, which is why
// run_hook tests for one before calling.
platform::TestSeam<ProbeStepHook> &probe_step_seam() {
    static platform::TestSeam<ProbeStepHook> seam;
    return seam;
}

// Starts with the real clock, so look_at_auth_file calls it without a check; an override has to be
// callable, as an empty std::function throws.
platform::TestSeam<ProbeClock> &probe_clock_seam() {
    static platform::TestSeam<ProbeClock> seam(ProbeClock(&system_clock::now));
    return seam;
}

} // namespace vx::commands::diagnostics
