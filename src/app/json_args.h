// A command's arguments: the top-level keys of its argument object, read with
// the texts every transport answers on failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json_read.h"
#include "app/json_value.h"

namespace tevlo {

// "command {command} missing required key {key}"
std::string missing_key_error(std::string_view command, std::string_view key);
// "invalid args `{key}` for command `{command}`: {error}"
std::string invalid_args_error(std::string_view key, std::string_view command, std::string_view error);

// The argument under `key`, or nullptr when absent (also when `args` is not an
// object).
const JsonValue* find_arg(const JsonValue& args, std::string_view key);

// A required argument read by `read`: absent → missing_key_error, unreadable →
// invalid_args_error wrapping the reading error.
template <class T>
JsonResult<T> read_arg(const JsonValue& args, std::string_view command, std::string_view key,
                       ReadError (*read)(const JsonValue&, T&)) {
    const JsonValue* v = find_arg(args, key);
    if (!v) return json_failure<T>(missing_key_error(command, key));
    T out{};
    if (ReadError err = read(*v, out)) return json_failure<T>(invalid_args_error(key, command, *err));
    return json_success(std::move(out));
}

// An optional argument: absent or null gives nothing.
template <class T>
JsonResult<std::optional<T>> read_optional_arg(const JsonValue& args, std::string_view command,
                                               std::string_view key,
                                               ReadError (*read)(const JsonValue&, T&)) {
    const JsonValue* v = find_arg(args, key);
    if (!v || v->is_null()) return json_success(std::optional<T>{});
    T out{};
    if (ReadError err = read(*v, out)) {
        return json_failure<std::optional<T>>(invalid_args_error(key, command, *err));
    }
    return json_success(std::optional<T>{std::move(out)});
}

// A required string argument read in place, without a copy (saved
// situations run to hundreds of MB): the string inside `args`, or the text
// read_string_arg answers.
JsonResult<const std::string*> read_string_ref_arg(const JsonValue& args, std::string_view command,
                                                   std::string_view key);

// The common argument kinds of the command table.
JsonResult<std::string> read_string_arg(const JsonValue& args, std::string_view command, std::string_view key);
JsonResult<std::vector<std::string>> read_string_list_arg(const JsonValue& args, std::string_view command,
                                                          std::string_view key);
JsonResult<std::uint64_t> read_index_arg(const JsonValue& args, std::string_view command, std::string_view key);
JsonResult<std::optional<std::string>> read_optional_string_arg(const JsonValue& args, std::string_view command,
                                                                std::string_view key);

}  // namespace tevlo
