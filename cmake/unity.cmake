# Unity builds by folder: the sources of one folder are compiled together, a few at a time, so the
# templates they share (the standard library's, the JSON and formatting libraries', the test
# framework's) are instantiated and compiled once per group instead of once per file. Names at
# file scope, anonymous namespaces included, must therefore differ between the files of a group.
# -DVX_UNITY=OFF compiles every file on its own (for example to check that names do not clash
# only by chance of grouping, or that each file includes what it uses).
option(VX_UNITY "Compile the sources of a folder together" ON)

# vx_unity_by_folder(<target> <batch size> [<least>]): groups <target>'s C++ sources by their
# folder, at most <batch size> to a group. With <least>, a group that holds fewer than <least>
# sources when its folder ends takes the next folder's sources too (folders of one or two sources
# would each parse the same large headers again); names at file scope must then differ across
# those folders.
function(vx_unity_by_folder target batch)
  set(least 1)
  if(ARGC GREATER 2)
    set(least ${ARGV2})
  endif()
  if(NOT VX_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(SORT sources)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A class deriving from one in an anonymous namespace is fine in a unity source. A clash of names
  # in one sets off a flood of errors that follow from it (minutes of compiling): stop early.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage -fmax-errors=20)
  set(count 0)
  set(last_dir "")
  set(group 1)
  foreach(src ${sources})
    get_filename_component(dir ${src} DIRECTORY)
    if(count EQUAL batch OR
       (count GREATER 0 AND NOT dir STREQUAL last_dir AND NOT count LESS least))
      math(EXPR group "${group} + 1")
      set(count 0)
    endif()
    set(last_dir ${dir})
    math(EXPR count "${count} + 1")
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP
      "${target}_${group}")
  endforeach()
endfunction()
