// Minisign verification over libsodium.
#include "framework/updater_minisign.h"

#include "platform/os_error.h"

#include <fmt/format.h>
#include <sodium.h>

#include <cerrno>
#include <fstream>
#include <vector>

namespace vx::framework::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// Ends in a space, unlike the prefix above, because parse_signature cuts it off by its length and
// what remains must be exactly the signed comment.
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
    // Initialised on the first call only; the result, a failure included, is kept for the life of
    // the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The lines are views into `text`, which must outlive them. Carriage returns at line ends and
// empty lines at the end are dropped, while empty lines in between stay and count: "a\r\n\nb\n\n"
// gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        // A last line without a newline has to leave here: `npos + 1` wraps to 0, so remove_prefix
        // would take nothing and the loop would not end.
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
    if (!sodium_ready())
        return std::unexpected(std::string("libsodium cannot be initialised"));
    // Room for the whole groups of four plus one more for a remainder the division drops: 56
    // characters give 45 bytes of space for the 42 of a key. The string is cut to the decoded
    // length afterwards.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char *end = nullptr;
    // Given an end pointer, libsodium stops at the first character it cannot use and may still
    // report success. Comparing `end` with the end of the text is what rejects trailing
    // characters. No characters are set to be ignored, so spaces inside the text fail too.
    if (sodium_base642bin(reinterpret_cast<unsigned char *>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::unexpected(std::string("not valid Base64"));
    out.resize(length);
    return out;
}

// Reads N bytes without a check, so callers have to test the decoded size first, as each parser
// below does.
template <std::size_t N> void copy_bytes(std::array<std::uint8_t, N> &to, std::string_view from) {
    for (std::size_t i = 0; i < N; ++i)
        to[i] = static_cast<std::uint8_t>(from[i]);
}

} // namespace

// As minisign prints it: the little-endian id as one hexadecimal number, without leading zeros.
std::string key_id_text(const KeyId &id) {
    std::uint64_t value = 0;
    // Goes from the last byte to the first, so the last one ends up most significant: an id of 01
    // 02 followed by zeros becomes 0x02, then 0x0201, and prints as "201".
    for (auto it = id.rbegin(); it != id.rend(); ++it)
        value = (value << 8) | static_cast<std::uint64_t>(*it);
    return fmt::format("{:X}", value);
}

std::expected<MinisignPublicKey, std::string> parse_public_key_file(std::string_view text) {
    auto lines = lines_of(text);
    // The comment line is optional, so a bare key line is accepted as well.
    if (!lines.empty() && lines.front().starts_with(kUntrusted))
        lines.erase(lines.begin());
    if (lines.size() != 1)
        return std::unexpected(std::string("a public key file holds one key line"));
    auto bytes = base64_decode(lines.front());
    if (!bytes)
        return std::unexpected("the key line is " + bytes.error());
    // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which the offsets 2 and 10 below
    // rely on.
    if (bytes->size() != 42 || !bytes->starts_with("Ed"))
        return std::unexpected(std::string("the key line is not an Ed25519 minisign key"));
    MinisignPublicKey key;
    copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

// Two layers of Base64: this one wraps the text of a whole key file, whose key line is then
// decoded again.
std::expected<MinisignPublicKey, std::string> parse_public_key_base64(std::string_view text) {
    auto file = base64_decode(text);
    if (!file)
        return std::unexpected("the public key is " + file.error());
    return parse_public_key_file(*file);
}

std::expected<MinisignSignature, std::string> parse_signature(std::string_view text) {
    auto lines = lines_of(text);
    // The order is fixed: untrusted comment, signature, trusted comment, global signature. The
    // count is tested first, so the indexing after it stays in range.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return std::unexpected(std::string("the signature is not a minisign signature file"));
    auto signature = base64_decode(lines[1]);
    // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
    if (!signature || signature->size() != 74)
        return std::unexpected(std::string("the signature line is malformed"));
    MinisignSignature out;
    auto algorithm = std::string_view(*signature).substr(0, 2);
    // Only the case of the second letter differs: "ED" signs a hash of the file, "Ed" the file's
    // bytes themselves. verify_file chooses what to check by this flag.
    if (algorithm == "ED")
        out.prehashed = true;
    else if (algorithm == "Ed")
        out.prehashed = false;
    else
        return std::unexpected(std::string("the signature uses an unknown algorithm"));
    copy_bytes(out.key_id, std::string_view(*signature).substr(2, 8));
    copy_bytes(out.signature, std::string_view(*signature).substr(10, 64));
    out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64)
        return std::unexpected(std::string("the global signature line is malformed"));
    copy_bytes(out.global_signature, *global);
    return out;
}

std::expected<void, std::string> verify_file(const MinisignPublicKey &key,
                                             const MinisignSignature &signature,
                                             const std::filesystem::path &file) {
    if (!sodium_ready())
        return std::unexpected(std::string("libsodium cannot be initialised"));
    // Both ids are plain data; comparing them gives a clear message for a wrong key, while the two
    // signature checks below decide whether the package is accepted.
    if (signature.key_id != key.key_id)
        return std::unexpected(fmt::format("the package is signed with another key ({}, not {})",
                                           key_id_text(signature.key_id), key_id_text(key.key_id)));

    // The global signature covers the 64 signature bytes followed by the trusted comment, which
    // ties the comment to this signature. It is checked before the package is opened, so a bad one
    // costs no read of the file.
    std::string global_message(signature.signature.begin(), signature.signature.end());
    global_message += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char *>(global_message.data()),
                                    global_message.size(), key.key.data()) != 0)
        return std::unexpected(std::string("the signature's trusted comment does not verify"));

    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::unexpected(
            fmt::format("cannot read the package: {}", platform::os_error_text(errno)));
    // Holds what the signature is checked against: the file's bytes for "Ed", or the finished hash
    // for "ED", where it stays empty during the loop.
    std::vector<unsigned char> message;
    crypto_generichash_state state;
    if (signature.prehashed)
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The final read is usually short, so only the bytes it delivered are used; the rest of
        // the buffer still holds the previous block.
        auto n = static_cast<std::size_t>(in.gcount());
        auto *bytes = reinterpret_cast<const unsigned char *>(buffer.data());
        if (signature.prehashed)
            crypto_generichash_update(&state, bytes, n);
        else
            message.insert(message.end(), bytes, bytes + n);
    }
    // Leaves before the signature check, so a failed read is reported as such and not as a
    // signature that does not verify.
    if (in.bad())
        return std::unexpected(std::string("cannot read the package"));
    if (signature.prehashed) {
        // The same length as given to crypto_generichash_init, since the output length is part of
        // the hash's parameters and another one would give a different hash.
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash_final(&state, message.data(), message.size());
    }
    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                    key.key.data()) != 0)
        return std::unexpected(std::string("the package's signature does not verify"));
    return {};
}

} // namespace vx::framework::updater
