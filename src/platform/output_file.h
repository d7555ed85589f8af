// A file written front to back from the start (a download's temporary file): created or
// truncated, written block by block, then closed; and the rename that moves it into place. Every
// failure carries the operating system's description.
#pragma once

#include "platform/file_io.h"

#include <expected>
#include <filesystem>
#include <string_view>

namespace vx::platform {

class OutputFile {
public:
    // Creates `file`, or truncates the file of that name, for writing.
    static std::expected<OutputFile, FileError> create(const std::filesystem::path &file);

    OutputFile(OutputFile &&other) noexcept;
    OutputFile &operator=(OutputFile &&other) noexcept;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();

    // Writes all of `bytes`; a write that accepts no bytes is a failure.
    std::expected<void, FileError> write_all(std::string_view bytes);
    // Hands every written byte to the operating system and closes the file. Writes are not
    // buffered here, so this only reports what closing reports.
    std::expected<void, FileError> close();
    bool is_open() const { return fd_ >= 0; }

private:
    explicit OutputFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Renames `from` to `to`, replacing a file that is there.
std::expected<void, FileError> rename_file(const std::filesystem::path &from,
                                           const std::filesystem::path &to);

} // namespace vx::platform
