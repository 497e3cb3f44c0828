#include "platform/page_message.h"

#include <cstring>
#include <vector>

#include "app/json_parse.h"
#include "platform/js_literal.h"

namespace tevlo {
namespace {

constexpr std::size_t npos = std::string_view::npos;

std::size_t skip_blanks(std::string_view s, std::size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    return i;
}

// Past the string that opens at s[i], or npos.
std::size_t skip_string(std::string_view s, std::size_t i) {
    for (++i; i < s.size(); ++i) {
        if (s[i] == '\\') ++i;
        else if (s[i] == '"') return i + 1;
    }
    return npos;
}

// Past the value that starts at s[i], or npos. Only strings and brackets are
// followed (with a stack, not recursion, however deep the value nests); the
// command's own parser reads the value in full.
std::size_t skip_value(std::string_view s, std::size_t i) {
    if (i >= s.size()) return npos;
    if (s[i] == '"') return skip_string(s, i);
    if (s[i] != '{' && s[i] != '[') {
        while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' && s[i] != '\t' &&
               s[i] != '\n' && s[i] != '\r')
            ++i;
        return i;
    }
    std::vector<char> closers;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            i = skip_string(s, i);
            if (i == npos) return npos;
            continue;
        }
        if (c == '{') closers.push_back('}');
        else if (c == '[') closers.push_back(']');
        else if (c == '}' || c == ']') {
            if (closers.empty() || closers.back() != c) return npos;
            closers.pop_back();
            if (closers.empty()) return i + 1;
        }
        ++i;
    }
    return npos;
}

struct Field {
    std::string_view key;  // as written, quotes included
    std::string_view value;
};

// The top-level members of an object, values as raw text; nothing when the
// text is not one object.
std::optional<std::vector<Field>> members(std::string_view s) {
    std::vector<Field> out;
    std::size_t i = skip_blanks(s, 0);
    if (i >= s.size() || s[i] != '{') return std::nullopt;
    i = skip_blanks(s, i + 1);
    if (i < s.size() && s[i] == '}') return skip_blanks(s, i + 1) == s.size() ? std::optional(out) : std::nullopt;
    while (true) {
        if (i >= s.size() || s[i] != '"') return std::nullopt;
        const std::size_t key_end = skip_string(s, i);
        if (key_end == npos) return std::nullopt;
        const std::string_view key = s.substr(i, key_end - i);
        i = skip_blanks(s, key_end);
        if (i >= s.size() || s[i] != ':') return std::nullopt;
        i = skip_blanks(s, i + 1);
        const std::size_t value_end = skip_value(s, i);
        if (value_end == npos || value_end == i) return std::nullopt;
        out.push_back({key, s.substr(i, value_end - i)});
        i = skip_blanks(s, value_end);
        if (i < s.size() && s[i] == ',') {
            i = skip_blanks(s, i + 1);
            continue;
        }
        if (i < s.size() && s[i] == '}') return skip_blanks(s, i + 1) == s.size() ? std::optional(out) : std::nullopt;
        return std::nullopt;
    }
}

// The value of `key` (the last one given, as a JSON reader keeps it).
std::optional<std::string_view> member(const std::vector<Field>& fields, std::string_view key) {
    std::optional<std::string_view> found;
    for (const Field& f : fields) {
        const auto k = parse_json(f.key);
        if (k.ok() && k.value->is_string() && k.value->get_ref<const std::string&>() == key) found = f.value;
    }
    return found;
}

}  // namespace

std::optional<PageMessage> parse_page_message(std::string_view text) {
    // The arguments go on to the handler as the page wrote them: never parsed
    // into a tree and written again here, so the handler's depth limit is
    // the first thing any nesting meets.
    const auto fields = members(text);
    if (!fields) return std::nullopt;
    const auto id_text = member(*fields, "id");
    if (!id_text) return std::nullopt;
    const auto id = parse_json(*id_text);
    if (!id.ok() || !id.value->is_number_integer()) return std::nullopt;

    PageMessage out;
    out.id_json = std::string(*id_text);
    const auto name_text = member(*fields, "name");
    const auto name = name_text ? parse_json(*name_text) : JsonResult<JsonValue>{};
    if (!name.ok() || !name.value->is_string()) {
        out.error = "the command message has no command name";
        return out;
    }
    out.name = name.value->get<std::string>();
    const auto args = member(*fields, "args");
    if (!args || *args == "null") {
        out.args_json = "{}";
    } else if (args->front() == '{') {
        out.args_json = std::string(*args);
    } else {
        out.error = "the arguments of command " + out.name + " are not a JSON object";
    }
    return out;
}

namespace {

// Guarded: a reply that arrives while the page reloads finds no handler.
// Made in one allocation of its length: a reply may run to hundreds of MB.
constexpr std::string_view kReplyCall = "window.__tevloReply&&window.__tevloReply(";

std::string_view ok_text(const CommandReply& reply) { return reply.ok ? ",true," : ",false,"; }

}  // namespace

std::size_t reply_script_length(const std::string& id_json, const CommandReply& reply) {
    return kReplyCall.size() + id_json.size() + ok_text(reply).size() + js_string_literal_length(reply.body) + 1;
}

char* write_reply_script(char* out, const std::string& id_json, const CommandReply& reply) {
    for (const std::string_view part : {kReplyCall, std::string_view(id_json), ok_text(reply)}) {
        std::memcpy(out, part.data(), part.size());
        out += part.size();
    }
    out = write_js_string_literal(out, reply.body);
    *out++ = ')';
    return out;
}

std::string reply_script(const std::string& id_json, const CommandReply& reply) {
    std::string script(reply_script_length(id_json, reply), '\0');
    write_reply_script(script.data(), id_json, reply);
    return script;
}

std::string event_script(std::string_view name, std::string_view payload_json) {
    return "window.__tevloEvent&&window.__tevloEvent(" + js_string_literal(name) + "," +
           js_string_literal(payload_json) + ")";
}

}  // namespace tevlo
