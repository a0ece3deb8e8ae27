#pragma once

#include <string>
#include <vector>

namespace vorn::shell {
class Shell;
}

namespace vorn::app {

// The program was started again while this instance runs.
void on_second_launch(shell::Shell& shell, std::vector<std::string> args, std::string cwd);

}  // namespace vorn::app
