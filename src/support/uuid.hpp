#pragma once

#include <string>

namespace vorn::support {

// A random UUID, version 4, in its usual lower-case hyphenated text form, from
// 16 bytes of the operating system's entropy source. Throws std::runtime_error
// when that source fails: no id is better than a guessable one.
std::string new_uuid_v4();

}  // namespace vorn::support
