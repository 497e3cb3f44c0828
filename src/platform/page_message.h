// The window's side of the page transport, free of GTK so it can be tested:
// reading a command message the page posts and writing the scripts that carry
// replies and events back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/handler.h"

namespace tevlo {

// {"id": <integer>, "name": "<command>", "args": {...}} as posted by the page.
struct PageMessage {
    std::string id_json;    // the id as written back in the reply
    std::string name;
    std::string args_json;  // "{}" when args is absent or null
    std::string error;      // set when the message can be answered but not run
};

// nullopt when the text has no integer id to answer to (nothing can be done).
std::optional<PageMessage> parse_page_message(std::string_view text);

// window.__tevloReply(id, ok, "body")
std::string reply_script(const std::string& id_json, const CommandReply& reply);
// Its length, and the script written at `out` (which has room for that
// length; returns the end), for a script made in memory of its own.
std::size_t reply_script_length(const std::string& id_json, const CommandReply& reply);
char* write_reply_script(char* out, const std::string& id_json, const CommandReply& reply);

// window.__tevloEvent("name", "payload")
std::string event_script(std::string_view name, std::string_view payload_json);

}  // namespace tevlo
