#pragma once

#include "shell/shell.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorn::shell {

using SecondLaunchHandler = std::function<void(Shell&, std::vector<std::string> args, std::string cwd)>;

// A second launch of the program hands its arguments to the running one and ends.
std::unique_ptr<Plugin> single_instance_plugin(SecondLaunchHandler on_second_launch);

// "plugin:opener|open_url" and the page script that sends web and mail links to it.
std::unique_ptr<Plugin> opener_plugin();

// "plugin:dialog|open": the desktop's file-open dialog.
std::unique_ptr<Plugin> dialog_plugin();

// Holds no commands and no hooks: each window's capture exclusion is a window option.
std::unique_ptr<Plugin> capture_protection_plugin();

// The schemes the system opener may be handed: http, https, mailto and tel.
bool is_external_url(const std::string& url);

}  // namespace vorn::shell
