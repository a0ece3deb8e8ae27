#pragma once

namespace vorn::platform {

// The label of each window the app makes: what every window call names it by.
// Here, below the window catalogue, so that the configuration that builds
// "main" and every feature that places a window beside it use the same one.
inline constexpr const char* k_main_window = "main";
inline constexpr const char* k_listen_window = "listen";
inline constexpr const char* k_input_window = "input";
// Docked with "listen" and "input"; the catalogue builds no window of it.
inline constexpr const char* k_context_window = "context";
inline constexpr const char* k_panel_window = "panel";
inline constexpr const char* k_notes_window = "notes";
inline constexpr const char* k_help_window = "help";
inline constexpr const char* k_practice_window = "practice";
inline constexpr const char* k_hub_brightness_window = "hubbrightness";
inline constexpr const char* k_auth_window = "auth";
inline constexpr const char* k_permissions_window = "permissions";
inline constexpr const char* k_update_window = "update";
inline constexpr const char* k_whats_new_window = "whatsnew";
inline constexpr const char* k_notch_window = "notch";
// A detached note's label is this prefix and the note's id.
inline constexpr const char* k_detached_note_window_prefix = "detached-note-";

}  // namespace vorn::platform
