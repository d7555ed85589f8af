// Reading the update feed's answer.
#include "framework/updater_feed.h"

#include "lib/json_read.h"

#include "lib/json.h"
#include "lib/text.h"

#include <fmt/format.h>

namespace vx::framework::updater {

namespace {

// Turns the update feed's status and body into an update to offer, no update, or an error text.
// read_feed_answer first settles the status and the JSON, then compares versions, and reads the
// remaining fields only for a newer version. The helpers check one field each and word their own
// errors, which are passed on unchanged. The first bad field ends the reading, so a partly filled
// update is never returned. No state is kept between calls.
std::expected<std::optional<std::string>, std::string> optional_text(const Json &object,
                                                                     const char *key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        return std::unexpected(fmt::format("the update feed's `{}` is not text", key));
    return it->get<std::string>();
}

// Adds to optional_text the demand that the value be there. The result has two layers: the outer
// one fails on a wrong type, the inner one is empty for a missing or null field. Empty text is
// refused like a missing field.
std::expected<std::string, std::string> required_text(const Json &object, const char *key) {
    auto text = optional_text(object, key);
    if (!text)
        return std::unexpected(text.error());
    if (!*text || (*text)->empty())
        return std::unexpected(fmt::format("the update feed's answer has no `{}`", key));
    return **text;
}

// Accepts 1 up to and including max, so a package of exactly the limit passes.
std::expected<std::uint64_t, std::string> package_size(const Json &object, std::uint64_t max) {
    auto it = object.find("size");
    if (it == object.end() || it->is_null())
        return std::unexpected(std::string("the update feed's answer has no `size`"));
    auto size = json::read_u64(*it);
    if (!size)
        return std::unexpected("the update feed's `size` is not a byte count: " + size.error());
    if (*size == 0)
        return std::unexpected(std::string("the update feed's `size` is 0"));
    if (*size > max)
        return std::unexpected(fmt::format(
            "the update feed's package of {} bytes is larger than the limit of {} bytes", *size,
            max));
    return *size;
}

} // namespace

std::expected<std::optional<vx::updater::Update>, std::string>
read_feed_answer(long status, std::string_view body, const SemVer &running,
                 std::uint64_t max_package_bytes) {
    // Status 204 is the feed's way to say there is no update, so the body is not looked at.
    if (status == 204)
        return std::nullopt;
    if (status != 200)
        return std::unexpected(fmt::format("the update feed answered with status {}", status));
    Json answer;
    try {
        // The guard limits how deeply the answer may nest and reports an excess with its own
        // exception type, hence the second handler.
        answer = Json::parse(body, json::nesting_guard());
    } catch (const Json::exception &e) {
        return std::unexpected(fmt::format("the update feed's answer is not JSON: {}",
                                           json::parse_error_text(e.what())));
    } catch (const json::NestingTooDeep &e) {
        return std::unexpected(fmt::format("the update feed's answer is not JSON: {}", e.what()));
    }
    if (!answer.is_object())
        return std::unexpected(std::string("the update feed's answer is not a JSON object"));

    vx::updater::Update update;
    auto version = required_text(answer, "version");
    if (!version)
        return std::unexpected(version.error());
    auto offered = parse_semver(*version);
    if (!offered)
        return std::unexpected(fmt::format("the update feed's version {} is not a semantic version",
                                           text::excerpt(*version)));
    // Equal or older versions count as no update: when 2.3.0 is running, 2.3.0 and 2.2.9 both stop
    // here and 2.3.1 goes on. Mistakes in the other fields of such an answer are therefore not
    // reported.
    if (compare_semver(*offered, running) <= 0)
        return std::nullopt;
    update.version = *version;

    auto url = required_text(answer, "url");
    if (!url)
        return std::unexpected(url.error());
    update.package_url = *url;
    auto size = package_size(answer, max_package_bytes);
    if (!size)
        return std::unexpected(size.error());
    update.package_size = *size;
    auto signature = required_text(answer, "signature");
    if (!signature)
        return std::unexpected(signature.error());
    // Only checked for being present and copied; nothing in this function verifies it against the
    // package.
    update.signature = *signature;
    auto notes = optional_text(answer, "notes");
    if (!notes)
        return std::unexpected(notes.error());
    update.notes = *notes;
    auto date = optional_text(answer, "pubDate");
    if (!date)
        return std::unexpected(date.error());
    update.pub_date = *date;
    // A missing or null field keeps the default from Update. Any other type, such as the text
    // "true", is an error and is not converted.
    if (auto it = answer.find("mandatory"); it != answer.end() && !it->is_null()) {
        if (!it->is_boolean())
            return std::unexpected(
                std::string("the update feed's `mandatory` is not true or false"));
        update.mandatory = it->get<bool>();
    }
    return update;
}

} // namespace vx::framework::updater
