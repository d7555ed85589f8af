// The verify command: one verification at a time, the installed manifest of the folder checked
// for the channel asked for, the scan run on the pool for blocking work, its report kept and sent.
#pragma once

#include "lib/app_handle.h"
#include "lib/event.h"
#include "lib/record.h"
#include "verifier/verify_report.h"

#include <expected>
#include <string>

namespace vx::commands::verify {

// The payload of `verify:error`, sent when the folder holds no installed manifest.
struct VerifyError {
    std::string code;
    std::string message;
};
inline constexpr Event<VerifyError> kVerifyErrorEvent{"verify:error"};

// The report of a scan that ran, cancelled or not.
inline constexpr Event<verifier::VerifyReport> kVerifyCompleteEvent{"verify:complete"};

// Answers nothing when a scan ran (whatever it found, cancelled included), else the error text.
std::expected<void, std::string> start_verify(AppHandle &app, const std::string &channel,
                                              const std::string &install_path);

} // namespace vx::commands::verify

template <> struct vx::record::Traits<vx::commands::verify::VerifyError> {
    using T = vx::commands::verify::VerifyError;
    static constexpr std::string_view name = "VerifyError";
    static constexpr auto fields =
        std::make_tuple(field("code", &T::code), field("message", &T::message));
};
