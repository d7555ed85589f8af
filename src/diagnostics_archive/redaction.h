// Keeps secrets out of the diagnostics archive: the known token values, "Bearer" credentials,
// anything shaped like a JSON Web Token and the values of token, session-id and password keys
// are replaced by "[REDACTED]" before a text is written into the archive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx::diagnostics_archive {

inline constexpr std::string_view kRedacted = "[REDACTED]";

class Redactor {
public:
    // `secrets`: values known to be secret (the saved tokens); each is replaced wherever it
    // appears. Values shorter than 8 characters are left to the patterns, so that a short value
    // does not blank out ordinary words.
    explicit Redactor(std::vector<std::string> secrets = {});

    std::string operator()(std::string_view text) const;

private:
    std::vector<std::string> secrets_;
};

} // namespace vx::diagnostics_archive
