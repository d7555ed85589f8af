// An event the launcher sends to the page, declared once beside its payload's type:
// `inline constexpr Event<PatchProgress> kPatchProgressEvent{"patch:progress"};`. Emitters send it
// with `app.emit(kPatchProgressEvent, progress)`, which writes the payload by its codec; an
// `Event<void>` carries null. The command table lists every event with its payload's shape.
#pragma once

#include <string_view>

namespace vx {

template <class Payload> struct Event { std::string_view name; };

} // namespace vx
