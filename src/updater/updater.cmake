# Signed updates: the feed check, the verified download and the swap of the
# installed tree.
pkg_check_modules(LIBSODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LIBARCHIVE_UPDATER REQUIRED IMPORTED_TARGET libarchive)
add_library(vorn_updater STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/minisign.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unpack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater.cpp)
target_link_libraries(vorn_updater PUBLIC vorn_core vorn_config vorn_support
  PRIVATE PkgConfig::LIBSODIUM PkgConfig::LIBARCHIVE_UPDATER)
