#include "core/native_capture.hpp"

#include <cstdlib>
#include <string_view>

namespace vorn {

bool native_capture_declared() {
#if VORN_E2E_HOOKS
    const char* off = std::getenv("VORN_E2E_NO_NATIVE_CAPTURE");
    if (off != nullptr && std::string_view(off) == "1") return false;
#endif
    return true;
}

}  // namespace vorn
