// Precompiled with the common headers: the formatting library's engine, which every call through
// the logging library would otherwise instantiate and compile again in each source, is taken from
// the shared formatting library (which compiles this very instantiation).
#pragma once

#include <fmt/format.h>

FMT_BEGIN_NAMESPACE
namespace detail {
extern template FMT_API void vformat_to<char>(buffer<char> &, basic_string_view<char>,
                                               basic_format_args<FMT_BUFFER_CONTEXT(char)>,
                                               locale_ref);
} // namespace detail
FMT_END_NAMESPACE
