# Media capture: the system-audio helper's reader, the microphone, the audio
# check, and the operations both captures share over their route.
add_library(vorn_capture STATIC
  capture/audio_check.cpp
  capture/capture_ops.cpp
  capture/commands.cpp
  capture/mic_capture.cpp
  capture/system_audio.cpp)
target_link_libraries(vorn_capture PUBLIC vorn_core vorn_support)

# The microphone's resampler, pure: its tests and benchmarks link it alone.
add_library(vorn_capture_resampler STATIC capture/resampler.cpp)
target_include_directories(vorn_capture_resampler PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vorn_capture PUBLIC vorn_capture_resampler)
