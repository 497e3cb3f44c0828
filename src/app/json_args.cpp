/*
 * Builds the two error texts that every transport shows for bad arguments, and reads single
 * top-level keys of a command's argument object. Each reader is a thin wrapper over the read_arg
 * or read_optional_arg templates, passing a reading function. The template turns an absent key
 * into missing_key_error and a reading failure into invalid_args_error. read_string_ref_arg is the
 * exception: it hands back a pointer into the argument object instead of a copy.
 */
#include "app/json_args.h"

namespace tevlo {

std::string missing_key_error(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_error(std::string_view key, std::string_view command, std::string_view error) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(error);
}

// A non-object `args` (array, string, null) answers nullptr like an absent key, so required
// readers report "missing required key" for it.
const JsonValue* find_arg(const JsonValue& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

JsonResult<std::string> read_string_arg(const JsonValue& args, std::string_view command, std::string_view key) {
    return read_arg<std::string>(args, command, key, read_string);
}

JsonResult<const std::string*> read_string_ref_arg(const JsonValue& args, std::string_view command,
                                                   std::string_view key) {
    const JsonValue* v = find_arg(args, key);
    // The pointer aims into `args` itself, so it stays valid only while the caller keeps that
    // JsonValue alive and unchanged.
    if (v && v->is_string()) return json_success(&v->get_ref<const std::string&>());
    auto copy = read_string_arg(args, command, key);  // not a string: its error, copying nothing
    return json_failure<const std::string*>(std::move(copy.error));
}

JsonResult<std::vector<std::string>> read_string_list_arg(const JsonValue& args, std::string_view command,
                                                          std::string_view key) {
    return read_arg<std::vector<std::string>>(args, command, key, read_string_list);
}

// Reads through read_count, so anything read_count refuses comes back wrapped by
// invalid_args_error under this key.
JsonResult<std::uint64_t> read_index_arg(const JsonValue& args, std::string_view command, std::string_view key) {
    return read_arg<std::uint64_t>(args, command, key, read_count);
}

JsonResult<std::optional<std::string>> read_optional_string_arg(const JsonValue& args, std::string_view command,
                                                                std::string_view key) {
    return read_optional_arg<std::string>(args, command, key, read_string);
}

}  // namespace tevlo
