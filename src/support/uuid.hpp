#pragma once

#include <string>

namespace vorn::support {

// A random UUID, version 4, in its usual lower-case hyphenated text form
// (36 characters).
std::string new_uuid_v4();

}  // namespace vorn::support
