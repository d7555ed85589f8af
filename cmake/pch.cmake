# Precompiled headers. Nearly every source of the launcher library and the tests includes the JSON
# library, the logging and formatting libraries and a large part of the standard library; parsing
# them again for every file was about half of the compile time of a library source. Each target
# below parses them once. The formatting library's engine is taken from its shared library instead
# of being compiled in every source (fmt_compiled_once.h). Off: -DVX_PCH=OFF (for example to check that every file includes what it
# uses).
option(VX_PCH "Precompile the headers most sources include" ON)

# ccache compiles a source that uses a precompiled header only with this sloppiness; without it
# every such source would bypass the cache.
if(VX_PCH)
  foreach(lang C CXX)
    if(DEFINED CMAKE_${lang}_COMPILER_LAUNCHER)
      set(_launcher "${CMAKE_${lang}_COMPILER_LAUNCHER}")
    else()
      set(_launcher "$ENV{CMAKE_${lang}_COMPILER_LAUNCHER}")
    endif()
    if(NOT _launcher)
      continue()
    endif()
    list(GET _launcher 0 _first)
    get_filename_component(_first "${_first}" NAME)
    if(_first STREQUAL "ccache")
      set(_sloppiness "$ENV{CCACHE_SLOPPINESS}")
      if(_sloppiness)
        string(APPEND _sloppiness ",")
      endif()
      string(APPEND _sloppiness "pch_defines,time_macros")
      set(CMAKE_${lang}_COMPILER_LAUNCHER env "CCACHE_SLOPPINESS=${_sloppiness}" ${_launcher})
    endif()
  endforeach()
endif()

set(VX_PCH_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <expected> <filesystem>
  <functional> <future> <map> <memory> <mutex> <optional> <set> <string> <string_view>
  <thread> <tuple> <unordered_map> <utility> <variant> <vector>
  <fmt/format.h> "${PROJECT_SOURCE_DIR}/cmake/fmt_compiled_once.h" <spdlog/logger.h>
  "${PROJECT_SOURCE_DIR}/src/lib/json.h")

# vx_precompile(<target> [<extra header>...]): the common headers and the given ones, compiled
# once for <target>.
function(vx_precompile target)
  if(VX_PCH)
    target_precompile_headers(${target} PRIVATE ${VX_PCH_HEADERS} ${ARGN})
  endif()
endfunction()

# vx_precompile_reuse(<target> <from>): <target> uses the headers compiled for <from> (same
# compiler flags required).
function(vx_precompile_reuse target from)
  if(VX_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
