// The one entry to the back end. Every transport (desktop window, HTTP bridge,
// command-line invoke) hands commands here and carries replies and events back.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "app/text_pieces.h"

namespace tevlo {

// How a transport takes a command's reply. Whole: as one text (the desktop
// window, which copies it once more into the script that hands it to the
// page). Streamed: a long reply (the flop bundles' export) may come as it
// is produced, for a transport that sends it on piece by piece (the bridge,
// invoke).
enum class ReplyForm : unsigned char { Whole, Streamed };

// A command's answer: on success `body` is the reply as JSON text; on failure
// it is the error text the page shows.
struct CommandReply {
    CommandReply() = default;
    CommandReply(bool ok_, std::string body_) : ok(ok_), body(std::move(body_)) {}

    bool ok = false;
    std::string body;
    // Only for a transport that takes streamed replies, and only with `ok`:
    // when set, it writes the reply's JSON text in place of `body`. It holds
    // what it writes from, so it may run on any thread after the command has
    // ended, once; it has been weighed, but memory may still run out while
    // it writes (it then throws std::bad_alloc and the reply is not whole).
    PieceWriter stream;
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
void handle_command(const std::string& name, std::string args_json, const EventSink& window, ReplyFn reply,
                    ReplyForm form = ReplyForm::Whole);

}  // namespace tevlo
