// write_diagnostics_zip: libarchive's zip writer over a file of the platform layer. Entries carry
// no modification time, which the writer stores as the earliest zip date, 1980-01-01 00:00:00,
// whatever the time zone; their sizes are set before their data, so no ZIP64 record is written.
#include "diagnostics_archive/exporter.h"

#include "lib/logging.h"
#include "platform/file_io.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <memory>

namespace vx::diagnostics_archive {

namespace {

// Packs a diagnostics bundle into a zip of three entries: the bundle as JSON, the recent log lines
// and the report text. `write_diagnostics_zip` creates the output file and opens a libarchive
// writer on it, `write_entries` feeds that writer entry by entry, and the finished blocks come
// back through `write_block` into the file held by `Sink`. Each entry needs `start_entry` with its
// exact size before `write_data`. The archive has to be closed before the file, since closing it
// still writes.
struct Sink {
    platform::OutputFile file;
};

la_ssize_t write_block(archive *zip, void *data, const void *buffer, size_t size) {
    auto *sink = static_cast<Sink *>(data);
    auto written = sink->file.write_all(std::string_view(static_cast<const char *>(buffer), size));
    if (!written) {
        // The message is stored on the archive so that `error_of` returns it later; the "%s" keeps
        // a percent sign in it from being read as a format.
        archive_set_error(zip, EIO, "%s", written.error().message.c_str());
        return -1;
    }
    return static_cast<la_ssize_t>(size);
}

std::string error_of(archive *zip) {
    const char *text = archive_error_string(zip);
    return text != nullptr ? text : "unknown error";
}

struct ArchiveDeleter {
    // Freeing an archive that is still open closes it first, which can call `write_block` again.
    void operator()(archive *zip) const { archive_write_free(zip); }
};
using Archive = std::unique_ptr<archive, ArchiveDeleter>;

struct EntryDeleter {
    void operator()(archive_entry *entry) const { archive_entry_free(entry); }
};

// Starts an entry of `size` bytes; "Zip error: {}" on failure.
std::expected<void, std::string> start_entry(archive *zip, const char *name, std::size_t size) {
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name);
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    if (archive_write_header(zip, entry.get()) != ARCHIVE_OK)
        return std::unexpected("Zip error: " + error_of(zip));
    return {};
}

std::expected<void, std::string> write_data(archive *zip, std::string_view bytes) {
    if (bytes.empty())
        return {};
    if (archive_write_data(zip, bytes.data(), bytes.size()) !=
        static_cast<la_ssize_t>(bytes.size()))
        return std::unexpected("Zip write error: " + error_of(zip));
    return {};
}

std::expected<void, std::string> write_entries(archive *zip, const DiagnosticsBundle &bundle) {
    std::string json_text;
    try {
        json_text = record::to_pretty_text(bundle);
    } catch (const std::exception &e) {
        return std::unexpected(std::string("Failed to serialize bundle: ") + e.what());
    }
    if (auto done = start_entry(zip, "diagnostics.json", json_text.size()); !done)
        return done;
    if (auto done = write_data(zip, json_text); !done)
        return done;

    // The size must be known before the first line is written, so it is added up in a pass of its
    // own, with one extra byte per line for the newline: "ab" and an empty line give 3 + 1 = 4
    // bytes, matching the "ab\n\n" written below.
    std::size_t log_size = 0;
    for (const auto &line : bundle.recent_log_lines)
        log_size += line.size() + 1;
    if (auto done = start_entry(zip, "launcher.log", log_size); !done)
        return done;
    for (const auto &line : bundle.recent_log_lines) {
        if (auto done = write_data(zip, line); !done)
            return done;
        if (auto done = write_data(zip, "\n"); !done)
            return done;
    }

    auto report = build_diagnostics_report(bundle);
    if (auto done = start_entry(zip, "summary.txt", report.size()); !done)
        return done;
    return write_data(zip, report);
}

} // namespace

std::expected<void, std::string> write_diagnostics_zip(const DiagnosticsBundle &bundle,
                                                       const std::filesystem::path &output_path) {
    // C file functions stop at the first NUL, so such a path would name a different, shorter file.
    if (output_path.native().find('\0') != std::string::npos)
        return std::unexpected(
            std::string("Failed to create zip file: file name contained an unexpected NUL byte"));
    auto file = platform::OutputFile::create(output_path);
    if (!file)
        return std::unexpected("Failed to create zip file: " + file.error().message);
    // Declared before `zip` and so destroyed after it: the archive's deleter may still write
    // through this object.
    Sink sink{std::move(*file)};

    Archive zip(archive_write_new());
    if (!zip)
        return std::unexpected(std::string("Zip error: out of memory"));
    // Format and options have to be set before the archive is opened. A last block of 1 byte turns
    // off the padding libarchive would otherwise add to fill the final block.
    if (archive_write_set_format_zip(zip.get()) != ARCHIVE_OK ||
        archive_write_set_options(zip.get(), "zip:compression=deflate,zip:compression-level=6") !=
            ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(zip.get(), 1) != ARCHIVE_OK ||
        archive_write_open2(zip.get(), &sink, nullptr, write_block, nullptr, nullptr) != ARCHIVE_OK)
        return std::unexpected("Zip error: " + error_of(zip.get()));

    if (auto done = write_entries(zip.get(), bundle); !done) {
        archive_write_fail(zip.get()); // freeing must not write a central directory now
        return done;
    }
    if (archive_write_close(zip.get()) != ARCHIVE_OK)
        return std::unexpected("Failed to finalize zip: " + error_of(zip.get()));
    // The file is closed by hand so that an error on closing reaches the caller instead of being
    // lost in a destructor.
    if (auto closed = sink.file.close(); !closed)
        return std::unexpected("Failed to finalize zip: " + closed.error().message);

    log::get("vx_launcher_lib::diagnostics::exporter")
        ->info("Diagnostics exported to {}", output_path.string());
    return {};
}

} // namespace vx::diagnostics_archive
