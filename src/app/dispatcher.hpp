#pragma once

#include "core/command_table.hpp"
#include "shell/command_types.hpp"

namespace vorn {

class App;

// Routes each call from a page to its command: sync and inline commands run
// inside the call on the main thread, but those that answer JSON text (the
// listings) run on the runtime's blocking pool; async ones become tasks on the
// runtime and answer when they finish.
class Dispatcher {
public:
    Dispatcher(App& app, const CommandTable& table) : m_app(app), m_table(table) {}

    // False: the name is not in the table; the call was not answered.
    bool dispatch(shell::Invocation call, shell::Responder& respond);

private:
    App& m_app;
    const CommandTable& m_table;
};

}  // namespace vorn
