#include "platform/page_message.h"

#include <nlohmann/json.hpp>

#include "platform/js_literal.h"

namespace tevlo {

std::optional<PageMessage> parse_page_message(std::string_view text) {
    // Ordered: the arguments go on to the handler in the order the page wrote them.
    const nlohmann::ordered_json message = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!message.is_object()) return std::nullopt;
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number_integer()) return std::nullopt;

    PageMessage out;
    out.id_json = id->dump();
    const auto name = message.find("name");
    if (name == message.end() || !name->is_string()) {
        out.error = "the command message has no command name";
        return out;
    }
    out.name = name->get<std::string>();
    const auto args = message.find("args");
    if (args == message.end() || args->is_null()) {
        out.args_json = "{}";
    } else if (args->is_object()) {
        out.args_json = args->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } else {
        out.error = "the arguments of command " + out.name + " are not a JSON object";
    }
    return out;
}

std::string reply_script(const std::string& id_json, const CommandReply& reply) {
    // Guarded: a reply that arrives while the page reloads finds no handler.
    return "window.__tevloReply&&window.__tevloReply(" + id_json + "," + (reply.ok ? "true" : "false") + "," +
           js_string_literal(reply.body) + ")";
}

std::string event_script(std::string_view name, std::string_view payload_json) {
    return "window.__tevloEvent&&window.__tevloEvent(" + js_string_literal(name) + "," +
           js_string_literal(payload_json) + ")";
}

}  // namespace tevlo
