# Data files compiled into the launcher library: each becomes a generated C++ source (a byte array
# and a std::string_view accessor) in ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded/, rebuilt
# whenever the data file changes.

set(VX_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

# vx_embed_file(<target> <input file> <name>): declares `std::string_view vx::embedded::<name>()`
# in "embedded/<name>.h" and adds its definition to <target>.
function(vx_embed_file target input name)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded)
  set(header ${out_dir}/${name}.h)
  set(source ${out_dir}/${name}.cpp)
  add_custom_command(
    OUTPUT ${header} ${source}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DNAME=${name} -DHEADER=${header} -DSOURCE=${source}
            -P ${VX_EMBED_SCRIPT}
    DEPENDS ${input} ${VX_EMBED_SCRIPT}
    COMMENT "Embedding ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${header} ${source})
endfunction()

vx_embed_file(vx_launcher_lib ${CMAKE_CURRENT_SOURCE_DIR}/src/qol_settings/qol_schema.json
              qol_schema_json)
