// Reading a channel manifest's text in one pass: nlohmann's SAX parser hands over each value and
// the reader keeps only the entries of the lists it needs, so a document costs about its entries
// and never a tree of it. A list stops being kept at its first entry that does not read (and what
// it had kept is given back at once); the rest of the text is then only checked as JSON, so the
// refusals and their order stay those of reading the whole document: a syntax error anywhere,
// then a top level that is not an object, then the entry list.
#include "patcher/manifest_updater.h"

#include "lib/json_read.h"
#include "lib/utf8.h"
#include "patcher/json_text.h"

#include <array>
#include <fmt/format.h>
#include <variant>

namespace vx::patcher {

namespace {

constexpr std::size_t kValuesPerTimeCheck = 4096;
constexpr std::string_view kParseFailure = "Failed to parse updater manifest: ";
constexpr std::string_view kNoList = "Updater manifest has no usable file list";

PatchError refusal(std::string message) {
    return {PatchErrorCode::ManifestMismatch, std::move(message), std::nullopt, true};
}

// The fields of an entry by position, as its array form orders them.
enum EntryField : std::size_t { kName, kUrl, kSize, kMd5, kFieldCount };

int field_of(std::string_view key) {
    if (key == "name")
        return kName;
    if (key == "url")
        return kUrl;
    if (key == "size")
        return kSize;
    if (key == "md5")
        return kMd5;
    return -1;
}

// What a member of the top-level object is read as.
enum class MemberRole { Skip, Required, Files, ChannelList, UpdatedAt };

enum class ValueKind { Scalar, Object, Array };

// One of the two entry lists as the document gave it (the last time, when its key repeats).
struct ListOutcome {
    bool present = false;
    UpdaterEntryRange range;
    std::optional<std::string> error;
};

class ManifestReader {
public:
    explicit ManifestReader(const UpdaterReadOptions &options) : in_time_(options.in_time) {
        if (options.channel)
            only_key_ = utf8::to_lower(*options.channel);
    }

    // The SAX interface.
    bool null() {
        return scalar([] { return Json(nullptr); });
    }
    bool boolean(bool value) {
        return scalar([value] { return Json(value); });
    }
    bool number_integer(std::int64_t value) {
        return scalar([value] { return Json(value); });
    }
    bool number_unsigned(std::uint64_t value) {
        return scalar([value] { return Json(value); });
    }
    bool number_float(double value, const std::string &) {
        return scalar([value] { return Json(value); });
    }
    bool string(std::string &value) {
        return scalar([&value] { return Json(std::move(value)); });
    }
    bool binary(Json::binary_t &) { // never met in JSON text
        return scalar([] { return Json(nullptr); });
    }
    bool start_object(std::size_t) { return open(ValueKind::Object); }
    bool start_array(std::size_t) { return open(ValueKind::Array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string &key) {
        if (!tick())
            return false;
        if (depth_ == 1 && top_object_)
            member_key(key);
        else if (depth_ == 3 && in_entry_ && !entry_is_array_)
            entry_key(key);
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const Json::exception &error) {
        syntax_error_ = syntax_error_text(error.what());
        return false;
    }

    std::expected<UpdaterManifest, PatchError> finish(bool parsed) {
        if (!parsed) {
            if (out_of_time_)
                return std::unexpected(
                    refusal(std::string(kParseFailure) + "reading ended at its time limit"));
            if (too_deep_)
                return std::unexpected(refusal(std::string(kParseFailure) + json::nesting_error()));
            return std::unexpected(refusal(std::string(kParseFailure) + syntax_error_));
        }
        if (!top_object_)
            return std::unexpected(refusal("Updater manifest is not a JSON object"));
        const ListOutcome *list = required_.present ? &required_
                                  : files_.present  ? &files_
                                                    : nullptr;
        if (list == nullptr)
            return std::unexpected(
                refusal(fmt::format("{}: neither `required` nor `files` is present", kNoList)));
        if (list->error)
            return std::unexpected(refusal(fmt::format(
                "{}: `{}`: {}", kNoList, list == &required_ ? "required" : "files", *list->error)));
        out_.files = list->range;
        return std::move(out_);
    }

private:
    bool tick() {
        if (in_time_ && ++values_read_ % kValuesPerTimeCheck == 0 && !in_time_()) {
            out_of_time_ = true;
            return false;
        }
        return true;
    }

    template <class Make> bool scalar(const Make &make) {
        if (!tick())
            return false;
        take(ValueKind::Scalar, make);
        return true;
    }

    bool open(ValueKind kind) {
        if (!tick())
            return false;
        // The same bound as for every JSON value from outside, so the refusal reads the same.
        if (depth_ >= json::kMaxNesting) {
            too_deep_ = true;
            return false;
        }
        take(kind, [kind] { return kind == ValueKind::Object ? Json::object() : Json::array(); });
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        if (depth_ == 2 && in_entry_)
            end_entry();
        else if (depth_ == 1 && in_list_)
            end_list();
        return true;
    }

    // A value (or the start of an array or object) at the current depth.
    template <class Make> void take(ValueKind kind, const Make &make) {
        switch (depth_) {
        case 0:
            top_object_ = kind == ValueKind::Object;
            break;
        case 1:
            if (top_object_)
                member_value(kind, make);
            break;
        case 2:
            if (in_list_ && !list_failed_)
                entry_start(kind, make);
            break;
        case 3:
            if (in_entry_)
                entry_value(make);
            break;
        default:
            break;
        }
    }

    void member_key(const std::string &key) {
        if (key == "required") {
            required_ = {};
            required_.present = true;
            role_ = MemberRole::Required;
        } else if (key == "files") {
            files_ = {};
            files_.present = true;
            // With `required` present `files` is never looked at.
            role_ = required_.present ? MemberRole::Skip : MemberRole::Files;
        } else if (key == "updatedAt") {
            role_ = MemberRole::UpdatedAt;
        } else if (key == "version" || key == "channel") {
            role_ = MemberRole::Skip;
        } else {
            out_.channel_lists.erase(key);
            role_ = only_key_ && key != *only_key_ ? MemberRole::Skip : MemberRole::ChannelList;
            list_key_ = key;
        }
    }

    template <class Make> void member_value(ValueKind kind, const Make &make) {
        switch (role_) {
        case MemberRole::Skip:
            return;
        case MemberRole::UpdatedAt: {
            Json value = kind == ValueKind::Scalar ? make() : Json();
            out_.updated_at = value.is_string() ? std::move(value.get_ref<std::string &>()) : "";
            return;
        }
        case MemberRole::Required:
        case MemberRole::Files:
        case MemberRole::ChannelList:
            if (kind == ValueKind::Array) {
                in_list_ = true;
                list_failed_ = false;
                list_mark_ = out_.entries.mark();
            } else {
                end_list_with(json::invalid_type(make(), "a sequence"));
            }
            return;
        }
    }

    // A list that does not read: nothing of it is kept.
    void fail_list(std::string error) {
        out_.entries.rewind(list_mark_);
        list_failed_ = true;
        list_error_ = std::move(error);
    }

    void end_list() {
        in_list_ = false;
        if (list_failed_)
            end_list_with(std::move(list_error_));
        else
            end_list_with(UpdaterEntryRange{list_mark_.count, out_.entries.size()});
    }

    // The outcome of the list of the current member.
    void end_list_with(std::variant<UpdaterEntryRange, std::string> outcome) {
        auto *range = std::get_if<UpdaterEntryRange>(&outcome);
        auto *error = std::get_if<std::string>(&outcome);
        ListOutcome *list = nullptr;
        switch (role_) {
        case MemberRole::Required:
            list = &required_;
            break;
        case MemberRole::Files:
            list = &files_;
            break;
        case MemberRole::ChannelList:
            if (range)
                out_.channel_lists.insert_or_assign(list_key_, *range);
            return;
        default:
            return;
        }
        if (range)
            list->range = *range;
        else
            list->error = std::move(*error);
    }

    template <class Make> void entry_start(ValueKind kind, const Make &make) {
        if (kind == ValueKind::Scalar) {
            fail_list(
                json::invalid_type(make(), record::detail::expected_struct<UpdaterFileEntry>()));
            return;
        }
        in_entry_ = true;
        entry_is_array_ = kind == ValueKind::Array;
        entry_values_ = 0;
        field_ = -1;
        next_rank_ = 0;
        for (auto &value : values_)
            value.reset();
    }

    void entry_key(const std::string &key) {
        field_ = field_of(key);
        // An object's members are read in the order their keys first appear; a repeated key
        // keeps that place and its last value.
        if (field_ >= 0 && !values_[field_])
            ranks_[next_rank_++] = static_cast<std::size_t>(field_);
        if (field_ >= 0)
            values_[field_] = Json();
    }

    template <class Make> void entry_value(const Make &make) {
        if (entry_is_array_) {
            std::size_t position = entry_values_++;
            if (position < kFieldCount) {
                ranks_[position] = position;
                values_[position] = make();
            }
        } else if (field_ >= 0) {
            values_[field_] = make();
        }
    }

    void end_entry() {
        in_entry_ = false;
        if (auto error = read_entry())
            fail_list(std::move(*error));
    }

    // Reads the entry whose values were gathered and adds it, or answers why it does not read,
    // in the words and order of the record reader (lib/record.h).
    std::optional<std::string> read_entry() {
        std::size_t count =
            entry_is_array_ ? std::min<std::size_t>(entry_values_, kFieldCount) : next_rank_;
        for (std::size_t i = 0; i < count; ++i) {
            const Json &value = *values_[ranks_[i]];
            if (ranks_[i] == kSize) {
                if (auto size = json::read_u64(value); !size)
                    return size.error();
            } else if (!value.is_string()) {
                return json::read_string(value).error();
            }
        }
        if (!values_[kName]) {
            if (!entry_is_array_)
                return std::string("missing field `name`");
            return fmt::format("invalid length 0, expected {} with {} elements",
                               record::detail::expected_struct<UpdaterFileEntry>(),
                               std::size_t{kFieldCount});
        }
        if (entry_is_array_ && entry_values_ > kFieldCount)
            return fmt::format("invalid length {}, expected fewer elements in array",
                               entry_values_);
        auto text = [&](EntryField field) -> std::string_view {
            return values_[field] ? std::string_view(values_[field]->get_ref<const std::string &>())
                                  : std::string_view();
        };
        std::uint64_t size = values_[kSize] ? *json::read_u64(*values_[kSize]) : 0;
        out_.entries.push_back(text(kName), text(kUrl), size, text(kMd5));
        return std::nullopt;
    }

    std::function<bool()> in_time_;
    std::optional<std::string> only_key_;
    std::size_t values_read_ = 0;
    bool out_of_time_ = false;
    bool too_deep_ = false;
    std::string syntax_error_;

    std::size_t depth_ = 0; // arrays and objects open
    bool top_object_ = false;
    MemberRole role_ = MemberRole::Skip; // of the current member of the top-level object
    std::string list_key_;

    bool in_list_ = false;
    bool list_failed_ = false;
    std::string list_error_;
    UpdaterEntryStore::Mark list_mark_;

    bool in_entry_ = false;
    bool entry_is_array_ = false;
    std::size_t entry_values_ = 0;
    int field_ = -1;
    std::array<std::optional<Json>, kFieldCount> values_;
    std::array<std::size_t, kFieldCount> ranks_{}; // fields in the order they are read
    std::size_t next_rank_ = 0;

    ListOutcome required_;
    ListOutcome files_;
    UpdaterManifest out_;
};

} // namespace

std::expected<UpdaterManifest, PatchError>
parse_updater_manifest(std::string_view text, const UpdaterReadOptions &options) {
    // The parser would skip a byte-order mark silently; a document must begin with its value.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(
            refusal(std::string(kParseFailure) + "expected value at line 1 column 1"));
    ManifestReader reader(options);
    bool parsed = Json::sax_parse(text.begin(), text.end(), &reader);
    return reader.finish(parsed);
}

std::expected<UpdaterManifest, PatchError> parse_updater_manifest(std::string_view text) {
    return parse_updater_manifest(text, UpdaterReadOptions{});
}

} // namespace vx::patcher
