// test_game_connection: `ping -n -c 1 -W 5 -- <host>` (iputils), read like the Windows tool's
// output: reply time, or the line that names the failure.
#include "commands/network/connection_test.h"

#include "lib/text.h"
#include "lib/utf8.h"
#include "platform/process_output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace vx::commands::network {

namespace {

using Clock = std::chrono::steady_clock;

// Matched against lower-cased lines, in this order. The last three are how iputils says that a
// name does not resolve.
constexpr std::array<std::string_view, 10> kFailurePatterns{"timed out",
                                                            "unreachable",
                                                            "could not find",
                                                            "100% loss",
                                                            "100% packet loss",
                                                            "cannot resolve",
                                                            "unknown host",
                                                            "name or service not known",
                                                            "temporary failure in name resolution",
                                                            "no address associated with hostname"};

// Tests whether a host answers by running the system's `ping` once and turning its exit code and
// text into a `ConnectionTestResult`. The host is screened first, so a refused name never starts a
// process. A run that ends is judged by exit code, then by its loss summary, and only then
// searched for a round-trip time. Each failure path fills `error`, while success leaves it empty.
// Control characters here are those below 0x20 and 0x7F to 0x9F, which covers DEL and the C1
// range.
bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Why `host` is not handed to `ping`, or none.
std::optional<std::string> host_refusal(std::string_view host) {
    if (host.starts_with('-'))
        return "Invalid host: a host name cannot begin with \"-\"";
    std::size_t pos = 0;
    while (pos < host.size()) {
        // `next_char` moves `pos` forward, and the loop depends on that to end. A position that
        // yields no character is passed over, not refused.
        auto c = utf8::next_char(host, pos);
        if (c && is_control(*c))
            return "Invalid host: a host name cannot contain control characters";
    }
    return std::nullopt;
}

std::uint64_t elapsed_ms(Clock::time_point start) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Without the clamp a negative count would wrap to a huge unsigned latency.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Signs, commas and exponents end a run, so "1,5" is read as 1.
bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

// A run of digits and periods as a decimal number: one period at most, at least one digit.
std::optional<std::uint64_t> read_millis(std::string_view run) {
    std::size_t periods = 0;
    for (char c : run)
        periods += c == '.';
    // The second test catches both an empty run and a lone ".", where the period count equals the
    // length; "1.2.3" fails the first.
    if (periods > 1 || run.size() == periods)
        return std::nullopt;
    double value = 0;
    auto [end, error] =
        std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for a double: a non-zero whole part means too large.
        auto whole = run.substr(0, run.find('.'));
        // For a tiny value such as "0.000…1" the whole part holds only zeros, giving 0; an
        // enormous whole part gives the maximum instead.
        return whole.find_first_not_of('0') == std::string_view::npos ? 0 : kMax;
    }
    if (error != std::errc() || end != run.data() + run.size())
        return std::nullopt;
    double rounded = std::round(value);
    // The literal is 2^64, the first double beyond the 64-bit range. Casting a value that large
    // would be undefined, so it is capped before the cast; 23.6 simply becomes 24.
    if (rounded >= 18446744073709551616.0)
        return kMax;
    return static_cast<std::uint64_t>(rounded);
}

} // namespace

// Takes the first line with "time" and a readable number after it. In "ttl=57 time=23.6 ms" the
// search starts behind "time", so 57 is ignored and the answer is 24. The reply line precedes the
// summary, whose own "time 0ms" would otherwise be taken as the latency.
std::optional<std::uint64_t> parse_ping_latency(std::string_view output) {
    for (auto line : text::split_lines(output)) {
        auto at = text::ascii_lower(line).find("time");
        if (at == std::string::npos)
            continue;
        // `at` was found in the lowered copy but cuts the original line, which works because ASCII
        // lowering keeps every byte's position.
        auto rest = line.substr(at + 4);
        auto first = std::find_if(rest.begin(), rest.end(), is_number_char);
        // A "time" line with no number after it ends the search, whereas a malformed number such
        // as "1.2.3" lets it go on to the next line.
        if (first == rest.end())
            return std::nullopt;
        auto last = std::find_if_not(first, rest.end(), is_number_char);
        if (auto ms = read_millis(std::string_view(first, last)))
            return ms;
    }
    return std::nullopt;
}

std::string describe_ping_failure(std::string_view out, std::string_view err) {
    auto out_lines = text::split_lines(out);
    auto err_lines = text::split_lines(err);
    // The earliest line that matches any pattern wins, with standard output searched before
    // standard error.
    for (const auto *lines : {&out_lines, &err_lines}) {
        for (auto line : *lines) {
            auto lower = text::ascii_lower(line);
            for (auto pattern : kFailurePatterns)
                if (lower.find(pattern) != std::string::npos)
                    return std::string(text::trim(line));
        }
    }
    // With no known pattern the order turns round: the first non-blank line of standard error is
    // preferred to ordinary output.
    for (const auto *lines : {&err_lines, &out_lines})
        for (auto line : *lines)
            if (auto trimmed = text::trim(line); !trimmed.empty())
                return std::string(trimmed);
    return "ping failed with no diagnostic output";
}

ConnectionTestResult test_game_connection(const std::string &host) {
    const auto start = Clock::now();
    if (auto refusal = host_refusal(host))
        return {false, 0, std::move(refusal)};

    platform::OutputRunSpec spec{"ping", {"-n", "-c", "1", "-W", "5", "--", host}};
    auto run = platform::run_with_output(spec, ping_time_limit_seam().get());
    // The reported latency and text use the fixed 8-second constant, so this gives 8000 ms even
    // when the seam has shortened the real wait.
    if (run && !run->finished) {
        return {false, static_cast<std::uint64_t>(kPingTimeLimit.count()) * 1000,
                "ping timed out after " + std::to_string(kPingTimeLimit.count()) +
                    " seconds — the server did not respond"};
    }
    if (!run)
        return {false, elapsed_ms(start), "Failed to run ping: " + run.error().text};

    const std::string out = utf8::lossy(run->out);
    const std::string err = utf8::lossy(run->err);
    // The status is read only after the two returns above have dealt with a run that failed to
    // start or did not finish.
    if (run->status->code != 0)
        return {false, elapsed_ms(start), describe_ping_failure(out, err)};
    auto lower = text::ascii_lower(out);
    // A zero exit code alone does not count as a reply; a summary of total loss still makes the
    // host unreachable.
    if (lower.find("100% loss") != std::string::npos ||
        lower.find("100% packet loss") != std::string::npos)
        return {false, elapsed_ms(start), describe_ping_failure(out, err)};
    auto latency = parse_ping_latency(out);
    // Without a printed time the host still counts as reachable, and the latency is that of the
    // whole call, process start included.
    return {true, latency ? *latency : elapsed_ms(start), std::nullopt};
}

platform::TestSeam<std::chrono::milliseconds> &ping_time_limit_seam() {
    static platform::TestSeam<std::chrono::milliseconds> seam(kPingTimeLimit);
    return seam;
}

} // namespace vx::commands::network
