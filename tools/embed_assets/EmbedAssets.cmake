# vorn_embed_assets(TARGET <name> INPUT_DIR <dir> [DEPENDS <targets or files>...])
#
# Makes the static library <name>, which defines vorn::shell::embedded_assets()
# (shell/assets/embedded_assets.hpp) over every file under INPUT_DIR. The
# directory is read at build time, so its files cannot be listed here: DEPENDS
# must name a file that changes whenever the directory does (a stamp written by
# the step that fills it) and, for ordering, the target that writes it.
function(vorn_embed_assets)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;INPUT_DIR" "DEPENDS")
  if(NOT arg_TARGET OR NOT arg_INPUT_DIR)
    message(FATAL_ERROR "vorn_embed_assets needs TARGET and INPUT_DIR")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vorn_embed_assets: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()

  set(source ${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND embed_assets ${arg_INPUT_DIR} ${source}
    DEPENDS embed_assets ${arg_DEPENDS}
    COMMENT "Embedding ${arg_INPUT_DIR} into ${arg_TARGET}"
    VERBATIM)
  add_library(${arg_TARGET} STATIC ${source})
  target_link_libraries(${arg_TARGET} PUBLIC vorn_assets_runtime)
endfunction()
