// The one entry to the back end. Every transport (desktop window, HTTP bridge,
// command-line invoke) hands commands here and carries replies and events back.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tevlo {

// A command's answer: on success `body` is the reply as JSON text; on failure
// it is the error text the page shows.
struct CommandReply {
    bool ok = false;
    std::string body;
};

using ReplyFn = std::function<void(CommandReply)>;

// Where a command's events go (e.g. "solve-flop-result"): the event name and its
// payload as JSON text. Transports decide how to deliver it.
struct EventSink {
    std::function<void(std::string_view event, std::string payload_json)> emit;
};

// Runs command `name` with its argument object given as JSON text. Returns at
// once: the command runs on its lane (the serial main lane, one command at a
// time in arrival order, or the blocking pool), and `reply` is called exactly
// once on that lane's thread when the command ends. `get_solver_progress`,
// `cancel_solve`, `get_retained_solves` and an unknown name are answered
// before this returns, on the caller's thread, even while the main lane is
// busy; a cancel also reaches a river solve still waiting its turn on the
// main lane. Arguments nested deeper than 128 levels, or giving a key twice
// in one object, are refused. A command that runs out of memory, or that no
// lane could take for want of memory, is answered "command `<name>` ran out
// of memory; …", a text made before the command starts; `reply` is called on
// whichever thread saw it end. Throws only std::bad_alloc, and only when not
// even that text could be made: `reply` is then never called.
void handle_command(const std::string& name, std::string args_json, const EventSink& window, ReplyFn reply);

}  // namespace tevlo
