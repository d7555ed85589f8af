# Script mode (cmake -P): writes HEADER and SOURCE holding the bytes of INPUT as `vx::embedded::NAME()`.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# CMake's regular expressions have no {n}: spell out sixteen bytes per line.
string(REPEAT "'\\\\x[0-9a-f][0-9a-f]'," 16 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n    " bytes "${bytes}")

file(WRITE ${HEADER}.new
"// Generated from ${INPUT}; do not edit.
#pragma once

#include <string_view>

namespace vx::embedded {
std::string_view ${NAME}();
} // namespace vx::embedded
")
file(WRITE ${SOURCE}.new
"// Generated from ${INPUT}; do not edit.
#include \"embedded/${NAME}.h\"

namespace vx::embedded {
namespace {
constexpr char kBytes[] = {
    ${bytes}'\\0'};
} // namespace

std::string_view ${NAME}() { return {kBytes, ${size}}; }
} // namespace vx::embedded
")
foreach(f ${HEADER} ${SOURCE})
  file(COPY_FILE ${f}.new ${f} ONLY_IF_DIFFERENT)
  file(REMOVE ${f}.new)
endforeach()
