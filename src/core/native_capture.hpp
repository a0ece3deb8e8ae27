#pragma once

namespace vorn {

// Whether the core captures the microphone for the pages (the bridge tells
// them as "nativeCapture"); a page opens the microphone itself only where it
// does not. Test builds switch it off with VORN_E2E_NO_NATIVE_CAPTURE=1 to
// drive the pages' own capture.
bool native_capture_declared();

}  // namespace vorn
