// What the diagnostics archive blanks out before anything is written.
#include "diagnostics_archive/redaction.h"

#include <gtest/gtest.h>

using vx::diagnostics_archive::Redactor;

TEST(Redaction, PatternsTable) {
    const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiI0MiJ9.c2lnbmF0dXJl-_x";
    const std::pair<std::string, std::string> cases[] = {
        // Bearer credentials, any case.
        {"Authorization: Bearer abc.DEF-123_~+/=", "Authorization: Bearer [REDACTED]"},
        {"header bearer\tq1w2e3r4 sent", "header bearer\t[REDACTED] sent"},
        {"the bearers of news", "the bearers of news"},
        // JSON Web Tokens wherever they stand.
        {"refreshed " + jwt + ".", "refreshed [REDACTED]."},
        {"id=" + jwt, "id=[REDACTED]"},
        {"eyJhbGciOiJub25lIn0.eyJzdWIiOiI0MiJ9.", "[REDACTED]"},
        {"eyJonly.one", "eyJonly.one"},
        // Values of secret keys in text, query and JSON forms.
        {"sessionId=9d1c0e77-aaaa launched", "sessionId=[REDACTED] launched"},
        {"session_id: 'abc def' next", "session_id: '[REDACTED]' next"},
        {R"({"accessToken":"opaque-1","refreshToken": "opaque-2","expiresAt":1})",
         R"({"accessToken":"[REDACTED]","refreshToken": "[REDACTED]","expiresAt":1})"},
        {R"({"access_token":null,"token":""})", R"({"access_token":null,"token":""})"},
        {"GET /x?token=abc123&page=2", "GET /x?token=[REDACTED]&page=2"},
        {"loginClientPassword=s3cret", "loginClientPassword=[REDACTED]"},
        {"ID-TOKEN = zzz", "ID-TOKEN = [REDACTED]"},
        // Words that only look alike, and the launcher's own flags, stay.
        {"Game launched: PID=42, session=true, env=live",
         "Game launched: PID=42, session=true, env=live"},
        {"mytoken=abc tokens: 3", "mytoken=abc tokens: 3"},
        {"token: [REDACTED]", "token: [REDACTED]"},
    };
    Redactor redact;
    for (const auto &[in, out] : cases)
        EXPECT_EQ(redact(in), out) << in;
}

TEST(Redaction, KnownValuesAnywhereLongestFirstShortOnesLeftToThePatterns) {
    Redactor redact({"opaque-refresh-value", "opaque-refresh-value-longer", "short"});
    EXPECT_EQ(redact("a opaque-refresh-value-longer b opaque-refresh-valueX"),
              "a [REDACTED] b [REDACTED]X");
    EXPECT_EQ(redact("a short word"), "a short word");
}
