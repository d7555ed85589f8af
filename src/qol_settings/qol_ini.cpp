// Seeding, reading and editing vexmoor_qol.ini.
#include "qol_settings/qol_ini.h"

#include "lib/logging.h"
#include "lib/text.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "qol_settings/qol_ini_text.h"
#include "qol_settings/qol_schema.h"

#include <fmt/format.h>

namespace vx::qol_settings {

namespace {

// Creates, reads and edits one settings file in the install folder. The bundled schema's `keys`
// object decides what counts as a setting: read_qol_ini skips pairs it does not list, and
// write_qol_ini refuses them. A write to a missing file seeds the defaults first, then merges one
// value into the whole text and replaces the file; a read of a missing file gives an empty object
// and creates nothing. read_qol_fps_limit stands apart, using no schema and turning a failed read
// into none.
constexpr std::string_view kLogTarget = "vx_launcher_lib::commands::qol";
constexpr std::string_view kNoKeysObject = "Bundled QoL schema has no `keys` object";

std::filesystem::path ini_path(std::string_view install_path) {
    return std::filesystem::path(install_path) / kQolIniName;
}

// Asks for metadata only, so a file whose content may not be read still counts as present. A
// dangling link, or a path behind a folder that may not be searched, answers false without
// throwing.
bool metadata_readable(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::status(path, ec));
}

// The file as UTF-8 text, or "Failed to read {path}: {reason}".
std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
    auto bytes = platform::read_whole_file(path);
    if (!bytes)
        return std::unexpected(fmt::format(
            "Failed to read {}: {}", text::path_excerpt(path.string()), bytes.error().message));
    if (!text::is_valid_utf8(*bytes))
        return std::unexpected(fmt::format("Failed to read {}: stream did not contain valid UTF-8",
                                           text::path_excerpt(path.string())));
    return std::move(*bytes);
}

const Json* schema_keys() {
    const Json& schema = qol_schema();
    auto it = schema.find("keys");
    if (it == schema.end() || !it->is_object()) return nullptr;
    return &*it;
}

} // namespace

// Writes the defaults over whatever is there; callers that must keep an existing file check for it
// first, as seed_qol_defaults and write_qol_ini do.
std::expected<void, std::string> seed_qol_ini(std::string_view install_path) {
    auto path = ini_path(install_path);
    if (!path.has_filename())
        return std::unexpected(
            fmt::format("Cannot resolve parent of {}", text::path_excerpt(path.string())));
    auto folder = path.parent_path();
    std::error_code ec;
    // Checked before the write so that a wrong install path is reported as such and not as a
    // failed write.
    auto status = std::filesystem::status(folder, ec);
    if (ec || !std::filesystem::exists(status))
        return std::unexpected(fmt::format("Install directory does not exist: {}",
                                           text::path_excerpt(folder.string())));
    if (auto written = platform::replace_file_contents(path, DEFAULT_QOL_INI); !written)
        return std::unexpected(fmt::format("Failed to seed {}: {}",
                                           text::path_excerpt(path.string()), written.error()));
    log::get(kLogTarget)
        ->info("seed_qol_defaults: wrote {} bytes to {}", DEFAULT_QOL_INI.size(), path.string());
    return {};
}

// True when the defaults were written, false when a file was already there. Its content is not
// looked at, so an empty or damaged file is kept.
std::expected<bool, std::string> seed_qol_defaults(std::string_view install_path) {
    if (metadata_readable(ini_path(install_path))) return false;
    if (auto seeded = seed_qol_ini(install_path); !seeded) return std::unexpected(seeded.error());
    return true;
}

std::expected<Json, std::string> read_qol_ini(std::string_view install_path) {
    auto logger = log::get(kLogTarget);
    auto path = ini_path(install_path);
    if (!metadata_readable(path)) {
        logger->info("read_qol_ini: {} does not exist, returning empty map", path.string());
        return Json::object();
    }
    auto content = read_text(path);
    if (!content) return std::unexpected(content.error());
    // Looked up only after the file was read, so a missing file gives an empty object even when
    // the schema has no `keys`.
    const Json* keys = schema_keys();
    if (keys == nullptr) return std::unexpected(std::string(kNoKeysObject));

    Json result = Json::object();
    // The callback answers true for every pair, so an unknown key, a schema entry without a string
    // `kind` or a value that does not fit its kind costs that pair alone. When a key comes up
    // twice, the later usable value overwrites the earlier one.
    walk_patches_pairs(*content, [&](const IniPair& pair) {
        auto entry = keys->find(std::string(pair.key));
        if (entry == keys->end() || !entry->is_object()) return true;
        auto kind = entry->find("kind");
        if (kind == entry->end() || !kind->is_string()) return true;
        if (auto typed = typed_qol_value(pair.value, kind->get_ref<const std::string&>()))
            result[std::string(pair.key)] = record::write(*typed);
        return true;
    });
    logger->info("read_qol_ini: {} keys from {}", result.size(), path.string());
    return result;
}

std::expected<void, std::string> write_qol_ini(std::string_view install_path, std::string_view key,
                                               const QolValue& value) {
    // The key and the value are both checked before the disk is touched, so a refused call does
    // not even seed the file.
    const Json* keys = schema_keys();
    if (keys == nullptr) return std::unexpected(std::string(kNoKeysObject));
    if (!keys->contains(std::string(key)))
        return std::unexpected(fmt::format("Unknown QoL key: {}", text::excerpt(key)));
    // The set of refused characters below is given its length, 3, because a view built from the
    // bare literal would stop before the NUL and leave it out.
    auto value_text = qol_value_text(value);
    // A line break would end the key's line and start a setting of its own.
    if (value_text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return std::unexpected(fmt::format(
            "Invalid value for {}: line breaks and NUL characters are not allowed", key));

    auto path = ini_path(install_path);
    if (!metadata_readable(path)) {
        // Seeding is a complete write of its own: if a later step fails, the defaults stay on
        // disk.
        if (auto seeded = seed_qol_ini(install_path); !seeded)
            return std::unexpected(seeded.error());
    }
    // A file that is not valid UTF-8 ends the edit here, with its bytes left as they were.
    auto content = read_text(path);
    if (!content) return std::unexpected(content.error());
    auto merged = merge_qol_ini(*content, key, value_text);
    if (auto written = platform::replace_file_contents(path, merged); !written)
        return std::unexpected(fmt::format("Failed to write {}: {}",
                                           text::path_excerpt(path.string()), written.error()));
    log::get(kLogTarget)->info("write_qol_ini: {} = {} in {}", key, value_text, path.string());
    return {};
}

std::optional<float> read_qol_fps_limit(std::string_view install_path) {
    auto bytes = platform::read_whole_file(ini_path(install_path));
    if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
    std::optional<float> limit;
    walk_patches_pairs(*bytes, [&](const IniPair& pair) {
        // Case is ignored, so FPSLIMIT matches too, while read_qol_ini looks keys up as they are
        // spelled.
        if (!text::iequals_ascii(pair.key, "fpsLimit")) return true;
        limit = parse_f32_text(pair.value);
        // Stops at the first match, whatever its value gave: with fpsLimit=60 and a later
        // fpsLimit=120 the answer is 60, where read_qol_ini lets the later one win.
        return false;
    });
    return limit;
}

} // namespace vx::qol_settings
