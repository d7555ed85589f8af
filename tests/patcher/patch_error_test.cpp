// The patch error record: constructors, JSON text and text form.
#include "patcher/patch_error.h"

#include <gtest/gtest.h>

using namespace vx::patcher;

// Checks the three outward forms of a patch error: its JSON text, the string and name of its code,
// and its one-line text. The named constructors fill in code, message, detail and recoverable, and
// patch_error_to_json writes these four in that fixed order. The JSON is compared as whole text,
// so a change in wording, key order or spacing fails here.
TEST(PatchError, ConstructorsWriteTheirExactJson) {
    struct Case {
        PatchError error;
        const char *json;
    };
    // An omitted status and a status of 0 are different: the first is written as N/A and the
    // second as 0, while update_server_unreachable writes "connection failed" when no status is
    // given. A detail that is not set is written as null and its key is kept. Backslashes in the
    // path are doubled by JSON escaping.
    const Case cases[] = {
        {download_interrupted("semaphore"),
         R"({"code":"NETWORK_ERROR","message":"Download interrupted","detail":"URL: semaphore, status: N/A","recoverable":true})"},
        {download_interrupted("https://h/f.pak", 0),
         R"({"code":"NETWORK_ERROR","message":"Download interrupted","detail":"URL: https://h/f.pak, status: 0","recoverable":true})"},
        {download_servers_unavailable("https://h/f.pak", 503),
         R"({"code":"CDN_UNAVAILABLE","message":"Download servers unavailable","detail":"URL: https://h/f.pak, status: 503","recoverable":true})"},
        {download_servers_unavailable("https://h/f.pak"),
         R"({"code":"CDN_UNAVAILABLE","message":"Download servers unavailable","detail":"URL: https://h/f.pak, status: N/A","recoverable":true})"},
        {update_server_unreachable("https://h/updater/manifest.json"),
         R"({"code":"CDN_UNAVAILABLE","message":"The update server is temporarily unreachable. Please try again in a few minutes.","detail":"URL: https://h/updater/manifest.json, status: connection failed","recoverable":true})"},
        {update_server_unreachable("https://h/m.json", 404),
         R"({"code":"CDN_UNAVAILABLE","message":"The update server is temporarily unreachable. Please try again in a few minutes.","detail":"URL: https://h/m.json, status: 404","recoverable":true})"},
        {insufficient_disk("C:\\Games\\Vexmoor", 1000, 0),
         R"({"code":"INSUFFICIENT_DISK","message":"Not enough disk space to install","detail":"Path: C:\\Games\\Vexmoor, required: 1000 bytes, available: 0 bytes","recoverable":false})"},
        {PatchError{PatchErrorCode::ManifestMismatch, "Updater manifest is not a JSON object",
                    std::nullopt, true},
         R"({"code":"MANIFEST_MISMATCH","message":"Updater manifest is not a JSON object","detail":null,"recoverable":true})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(patch_error_to_json(c.error), c.json);
}

TEST(PatchError, EveryCodeHasItsStringAndName) {
    // The order must match the numeric values of the enumerators, because the loop turns the index
    // straight into a code. A code inserted in the middle shifts the pairs after it, and a new one
    // at the end needs both a pair here and a higher loop limit.
    const std::pair<const char *, const char *> expected[] = {
        {"INSUFFICIENT_DISK", "InsufficientDisk"},    {"NETWORK_ERROR", "NetworkError"},
        {"CHUNK_HASH_MISMATCH", "ChunkHashMismatch"}, {"FILE_LOCKED", "FileLocked"},
        {"PERMISSION_DENIED", "PermissionDenied"},    {"MANIFEST_MISMATCH", "ManifestMismatch"},
        {"CDN_UNAVAILABLE", "CdnUnavailable"},        {"STAGING_CORRUPT", "StagingCorrupt"}};
    for (int i = 0; i < 8; ++i) {
        auto code = static_cast<PatchErrorCode>(i);
        EXPECT_EQ(patch_error_code_str(code), expected[i].first);
        EXPECT_EQ(patch_error_code_name(code), expected[i].second);
        // The string form reads back to the same code.
        EXPECT_EQ(vx::record::read<PatchErrorCode>(vx::Json(expected[i].first)).value(), code);
    }
}

// The detail and the recoverable flag are not part of this form. Formatting the error through fmt
// follows the same pattern as patch_error_text.
TEST(PatchError, TextFormIsNameInBracketsThenMessage) {
    PatchError denied{PatchErrorCode::PermissionDenied, "Cannot write to install folder", "Path: x",
                      false};
    EXPECT_EQ(patch_error_text(denied), "[PermissionDenied] Cannot write to install folder");
    EXPECT_EQ(fmt::format("{}", insufficient_disk("/g", 1, 0)),
              "[InsufficientDisk] Not enough disk space to install");
}

TEST(PatchError, DetailWithQuotesAndControlCharactersIsEscaped) {
    // The detail holds a real quote, backslash and line break. In the JSON each becomes a
    // two-character escape, so the output stays on one line; in the raw literal below, \n is a
    // backslash followed by the letter n.
    PatchError e{PatchErrorCode::FileLocked, "A game file is in use", "Path: a\"b\\c\n", true};
    EXPECT_EQ(
        patch_error_to_json(e),
        R"({"code":"FILE_LOCKED","message":"A game file is in use","detail":"Path: a\"b\\c\n","recoverable":true})");
}
