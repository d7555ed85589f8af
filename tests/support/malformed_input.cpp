// The hostile-input generator.
#include "tests/support/malformed_input.h"

#include "commands/registration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

namespace vx::testing {

namespace {

using dispatch::ArgKind;

// Commands without arguments that the generator may call: they read, or change only the state of
// the application under test.
constexpr std::array<std::string_view, 10> kSafeWithoutArguments{"get_local_state",
                                                                 "get_game_state",
                                                                 "get_verify_report",
                                                                 "get_qol_schema",
                                                                 "pause_patch",
                                                                 "resume_patch",
                                                                 "cancel_patch",
                                                                 "cancel_verify",
                                                                 "clear_download_session",
                                                                 "mark_settings_configured"};

// Turns one random stream into hostile calls, messages, texts and addresses. command_call picks a
// table entry, args_for fills its arguments from refused_value and accepted_value, and
// bridge_message either emits a fixed broken shape or serialises such a call. Every choice draws
// from rng_, so a seed repeats its input only while the calls and draws keep their order: one
// extra draw shifts everything after it.
bool safe_without_arguments(std::string_view name) {
    return std::find(kSafeWithoutArguments.begin(), kSafeWithoutArguments.end(), name) !=
           kSafeWithoutArguments.end();
}

// The launcher's command table, in declaration order.
const std::vector<const dispatch::CommandSpec *> &command_specs() {
    // The registry is static as well, and constructed first, so it outlives the raw pointers that
    // specs takes from it.
    static const auto registry = commands::make_command_registry();
    static const auto specs = registry.specs();
    return specs;
}

// Gives indices into command_specs. A command with arguments qualifies because args_for can always
// put a refused value in one of them; a command without arguments has nothing to refuse, so it
// must be on the list above.
std::vector<std::size_t> callable_commands() {
    std::vector<std::size_t> out;
    const auto &table = command_specs();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (!table[i]->args.empty() || safe_without_arguments(table[i]->name))
            out.push_back(i);
    return out;
}

} // namespace

std::string nul_path_refusal(std::string_view command, std::string_view key,
                             const std::string &value) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: invalid value: string " + to_compact(Json(value)) +
           ", expected a path without NUL characters";
}

// Three levels give "[[[]]]"; zero gives an empty text, which is not JSON. Building the text
// directly avoids creating a nested Json value tens of thousands of levels deep.
std::string deep_array_text(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

Json MalformedInput::deep(std::size_t levels) {
    // Grows from the inside out: the innermost value is 1 or {}, and each round wraps it once
    // more. Two rounds that both choose the array give [[1]].
    Json value = chance(50) ? Json(1) : Json::object();
    for (std::size_t i = 0; i < levels; ++i)
        value = chance(50) ? Json::array({std::move(value)}) : Json{{"k", std::move(value)}};
    return value;
}

// Sizes spread evenly over the orders of magnitude between `low` and `high`.
std::size_t MalformedInput::spread_size(std::size_t low, std::size_t high) {
    double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
    // The exponent is what is uniform. Between 100 KB and 10 MB, u = 0.5 gives about 1 MB, the
    // geometric middle, where an even draw would average about 5 MB and rarely give small sizes.
    // low must not be zero, as it is the divisor.
    return static_cast<std::size_t>(static_cast<double>(low) *
                                    std::pow(static_cast<double>(high) / low, u));
}

std::string MalformedInput::huge_text(bool utf8_only) {
    static const std::array<std::string, 7> pieces{
        "x", "\"\\", "\r\n", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE2\x80\xA8\x1b[1m", "\xFF\xC3"};
    // The last piece is the one that is not UTF-8, so it has to stay last for utf8_only to leave
    // it out.
    const auto &piece = pieces[pick(utf8_only ? pieces.size() - 1 : pieces.size())];
    // Counting whole pieces keeps the end of the text from cutting a multi-byte character in half.
    std::size_t count = spread_size(100 * 1024, 10 * 1024 * 1024) / piece.size();
    std::string text = piece;
    text.reserve(count * piece.size());
    // Doubles while the result still fits, then tops up from the front. For a 2-byte piece and a
    // target of 10, the length goes 2, 4, 8, and the append adds the last 2. Both lengths are
    // multiples of the piece, so the join falls between pieces.
    while (text.size() * 2 <= count * piece.size())
        text += text;
    text.append(text, 0, count * piece.size() - text.size());
    return text;
}

MalformedInput::Address MalformedInput::long_address() {
    std::string tail(spread_size(60000, 1024 * 1024), 'a');
    // Position 0 is always replaced; after that the gaps are 1 to 200 characters. pick(7) covers
    // the seven characters of the literal and stays off its terminating NUL.
    for (std::size_t i = 0; i < tail.size(); i += 1 + pick(200))
        tail[i] = "/?=&-_~"[pick(7)];
    switch (pick(6)) {
    case 0:
        return {"https://example.invalid/" + tail, true};
    case 1:
        return {"http://example.invalid/" + tail, true};
    case 2:
        return {"file:///" + tail, false};
    case 3:
        return {"javascript:" + tail, false};
    case 4:
        // This address and the next have the https scheme but no usable host: one is empty, the
        // other contains a line break. A check of the scheme alone would let them through.
        return {"https:///" + tail, false};
    default:
        return {"https://a\n" + tail, false};
    }
}

std::string MalformedInput::awkward_text(bool utf8_only) {
    // About one text in eight is a huge one.
    if (chance(12))
        return huge_text(utf8_only);
    // The last two cases are not valid UTF-8, so a smaller range leaves them out; a new UTF-8 case
    // belongs before them.
    switch (pick(utf8_only ? 6 : 8)) {
    case 0:
        return std::string(64 * 1024 + pick(1024), 'x');
    case 1:
        return "line\r\nforged [2026-01-01][00:00:00][vx][ERROR] line\n";
    case 2:
        return std::string("\x1b[31m\t\x7f\x01", 8);
    case 3:
        return "";
    case 4:
        return "\xE2\x80\xA8 \xF0\x9F\x98\x80 \xC2\x85";
    case 5:
        return "..\\..\\..\\Windows";
    case 6:
        return "\xC3\x28 \xFF\xFE";
    default:
        return std::string("\xED\xA0\x80", 3); // an encoded surrogate
    }
}

// A value that an argument of `kind` refuses.
Json MalformedInput::refused_value(int kind, bool path) {
    auto k = static_cast<ArgKind>(kind);
    // Some records (a setting's value) take almost any JSON; none takes a value nested this deep.
    if (k == ArgKind::Record)
        return deep(150 + pick(400));
    if (path && chance(50))
        return chance(80) ? Json(std::string("/etc/passwd\0.cfg", 16))
                          : Json("/" + huge_text(false) + std::string(1, '\0'));
    // Each case has to be wrong for the kind at hand, so a kind that its usual value would suit
    // gets another one. The string "5" is a valid text, for example, so the text kinds get -1.
    switch (pick(6)) {
    case 0:
        return deep(150 + pick(400));
    case 1:
        return Json::object({{"nested", Json::array({1, "two", nullptr})}});
    case 2:
        if (k == ArgKind::Flag || k == ArgKind::Text || k == ArgKind::Path || k == ArgKind::OptText)
            return Json(-1);
        return chance(80) ? Json("5") : Json(huge_text(false));
    case 3:
        // Values just outside the type: 70000 is above 65535, 2^32 is one past the largest 32-bit
        // value, and the unsigned 64-bit maximum does not fit a signed one. 2.5 is a valid float,
        // so F32 gets it as a string.
        switch (k) {
        case ArgKind::U16:
        case ArgKind::OptU16:
            return Json(70000);
        case ArgKind::OptU32:
            return Json(std::uint64_t{1} << 32);
        case ArgKind::OptI64:
            return Json(std::numeric_limits<std::uint64_t>::max());
        case ArgKind::U64:
            return Json(-5);
        case ArgKind::F32:
            return Json("2.5");
        default:
            return Json(2.5);
        }
    case 4:
        // An array of strings would suit the list kinds, so theirs has elements that are not text.
        return k == ArgKind::TextList || k == ArgKind::OptTextList
                   ? Json::array({"a", 5, Json::array()})
                   : Json::array({"x"});
    default:
        return k == ArgKind::Flag ? Json("true") : Json(false);
    }
}

// A value that an argument of `kind` may accept, awkward where it can be.
Json MalformedInput::accepted_value(int kind) {
    switch (static_cast<ArgKind>(kind)) {
    case ArgKind::Text:
    case ArgKind::OptText:
    case ArgKind::Path:
        return awkward_text(false);
    case ArgKind::Flag:
        return chance(50);
    case ArgKind::U16:
    case ArgKind::OptU16:
        return 65535;
    case ArgKind::OptU32:
    case ArgKind::OptI64:
        return nullptr;
    case ArgKind::U64:
        return std::numeric_limits<std::uint64_t>::max();
    case ArgKind::F32:
        // Fits a double but lies far beyond the largest float, about 3.4e38.
        return 1e300;
    case ArgKind::TextList:
    case ArgKind::OptTextList:
        return Json::array({awkward_text(false), ""});
    default:
        return Json::object();
    }
}

Json MalformedInput::args_for(std::size_t command) {
    const auto &spec = *command_specs()[command];
    Json args = Json::object();
    // Fixes one argument that is refused whatever the later draws say. Without arguments pick must
    // not run: pick(0) would compute 0 - 1, which wraps to the largest size_t.
    std::size_t refused = spec.args.empty() ? 0 : pick(spec.args.size());
    for (std::size_t i = 0; i < spec.args.size(); ++i) {
        const auto &arg = spec.args[i];
        int kind = static_cast<int>(arg.kind);
        bool path = arg.kind == ArgKind::Path;
        // Each of the other arguments is refused in 30% of cases, accepted in about 60% (85% of
        // the remaining 70%), and left out in about 10%.
        if (i == refused || chance(30))
            args[std::string(arg.key)] = refused_value(kind, path);
        else if (chance(85))
            args[std::string(arg.key)] = accepted_value(kind);
    }
    // A missing required argument is refused too; keep the refused one present all the same.
    if (chance(20))
        args[chance(90) ? "extra" : huge_text(false)] =
            chance(50) ? deep(150 + pick(400)) : Json(awkward_text(false));
    return args;
}

MalformedInput::Call MalformedInput::command_call() {
    static const auto commands = callable_commands();
    if (chance(8)) {
        // Near misses of real names, such as another letter case. The last is 13 bytes long with a
        // NUL after "set_channel", so a comparison that stops at the NUL would take it for the
        // real command.
        static const std::array<std::string, 5> unknown{"Get_Local_State", "START_PATCH",
                                                        "no_such_command", "",
                                                        std::string("set_channel\0x", 13)};
        if (chance(15))
            return {huge_text(false), Json::object(), false};
        return {unknown[pick(unknown.size())], Json::object(), false};
    }
    std::size_t command = commands[pick(commands.size())];
    const auto &spec = *command_specs()[command];
    Json args = args_for(command);
    // Arguments that are no object at all leave every key missing, which a command with
    // arguments refuses; one without arguments never reads them.
    if (chance(5))
        args = chance(50) ? Json::array({1, 2}) : Json("args");
    return {std::string(spec.name), std::move(args), true};
}

std::string MalformedInput::bridge_message(bool utf8_only) {
    // Cases 0 to 6 are fixed shapes; the other seven numbers, half of the draws, go to default and
    // carry a generated call. With utf8_only, case 6 joins them.
    switch (pick(14)) {
    case 0: {
        // Mixes text that does not parse, such as a lone brace, with valid JSON of the wrong
        // shape, such as a number for cmd.
        static const std::array<std::string, 12> broken{"",
                                                        "{",
                                                        "null",
                                                        "[]",
                                                        "\"text\"",
                                                        "{\"cmd\":5}",
                                                        "{\"cmd\":null,\"args\":{}}",
                                                        "{\"args\":{}}",
                                                        "{\"cmd\":\"get_local_state\"} trailing",
                                                        "{\"cmd\":\"\\ud800\"}",
                                                        "{\"cmd\":\"get_local_state\",\"cmd\":[]}",
                                                        "\xEF\xBB\xBF{}"};
        return broken[pick(broken.size())];
    }
    case 1: // fields of the old message form, wrongly typed
        return R"({"cmd":"get_local_state","args":{},"top":"yes","origin":5})";
    case 2:
        return deep_array_text(10000 + pick(90000));
    case 3:
        return "{\"cmd\":\"set_channel\",\"args\":{\"channel\":" + deep_array_text(5000) + "}}";
    case 4:
        return to_compact(Json{{"cmd", huge_text(true)}});
    case 5:
        return R"({"cmd":"read_options_cfg","args":{"installPath":"/etc/passwd\u0000"}})";
    case 6:
        if (!utf8_only)
            return std::string("{\"cmd\":\"set_channel\",\"args\":{\"channel\":\"\xFF\xFE\"}}");
        [[fallthrough]];
    default: {
        auto call = command_call();
        Json message = {{"cmd", call.cmd}, {"args", std::move(call.args)}};
        if (chance(10))
            message["top"] = "yes";
        // Nesting deeper than the bridge reads ends up refused whole; the text stays valid JSON.
        return to_compact(message);
    }
    }
}

} // namespace vx::testing
