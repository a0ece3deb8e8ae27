# First-run onboarding: permissions, the tutorial revision, the local identity,
# the intro blur and the what's-new window.
add_library(vorn_onboarding STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_identity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/permissions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tutorial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/whats_new.cpp)
find_package(ICU REQUIRED COMPONENTS uc)
target_link_libraries(vorn_onboarding PUBLIC vorn_core vorn_settings vorn_windows vorn_support PRIVATE ICU::uc)
