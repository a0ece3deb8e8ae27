#pragma once

namespace vorn {
class App;
}

namespace vorn::app {

// The sign-out flow, across the account and the windows: hides the working
// windows, closes the note windows, forgets what the overlays displaced, lays
// the stack out again, deletes the token and sends "auth:signed-out". A window step that fails does not keep the user signed
// in: the token still goes and the event is still sent, then the first such
// failure is thrown as CommandError. A failed token deletion is thrown at once
// and sends nothing. On the main thread.
void sign_out(App& app);

}  // namespace vorn::app
