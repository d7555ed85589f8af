/*
 * Turns command replies and the state of files on disk into plain strings, numbers and maps that a
 * test can compare with one equality; the functions are independent and keep no state.
 */
#include "tests/support/test_helpers.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

std::string error_text(const vx::dispatch::Reply &reply) {
    EXPECT_FALSE(reply.ok) << reply.json;
    return reply.ok ? "" : vx::Json::parse(reply.json).get<std::string>();
}

unsigned mode_of(const std::filesystem::path &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

std::vector<std::string> names_in(const std::filesystem::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration promises no order, so sorting is what makes comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> folder_snapshot(const std::filesystem::path &folder) {
    std::map<std::string, std::string> out;
    if (!std::filesystem::exists(folder))
        return out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(folder)) {
        auto name = e.path().lexically_relative(folder).generic_string();
        // Links are tested first because is_regular_file follows them: a link to a file would
        // otherwise be recorded as that file's bytes.
        if (e.is_symlink())
            out[name] = "-> " + std::filesystem::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            out[name] = vx::testing::read_file(e.path());
        else
            out[name] = "<dir>";
    }
    return out;
}
