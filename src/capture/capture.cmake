# Media capture: the system-audio helper's reader, the microphone, the audio
# check, the operations both captures share over their route and their
# sound level.
add_library(vorn_capture STATIC
  capture/audio_check.cpp
  capture/commands.cpp
  capture/mic_capture.cpp
  capture/pcm16_level.cpp
  capture/swallowing_route_calls.cpp
  capture/system_audio.cpp)
target_link_libraries(vorn_capture PUBLIC vorn_core vorn_support)

# Monitors, screen capture, the screen watch and the chat-frame capture: no
# realtime/ in here. The pictures' own work (scaling, JPEG) links alone for
# its tests and benchmarks.
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
add_library(vorn_capture_screen_image STATIC
  capture/screen_jpeg.cpp
  capture/screen_scale.cpp)
target_include_directories(vorn_capture_screen_image PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
find_package(JPEG REQUIRED)
target_link_libraries(vorn_capture_screen_image PRIVATE JPEG::JPEG)
add_library(vorn_capture_screen STATIC
  capture/chat_frame.cpp
  capture/screen_capture.cpp
  capture/screen_commands.cpp
  capture/screen_watch.cpp)
target_link_libraries(vorn_capture_screen PUBLIC vorn_core vorn_support vorn_capture_screen_image)
target_link_libraries(vorn_capture PUBLIC vorn_capture_screen)

# The microphone's resampler, pure: its tests and benchmarks link it alone.
add_library(vorn_capture_resampler STATIC capture/resampler.cpp)
target_include_directories(vorn_capture_resampler PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vorn_capture PUBLIC vorn_capture_resampler)
