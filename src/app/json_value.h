// The back end's in-memory JSON value and the result form of every reading step.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace tevlo {

// Objects keep their keys in insertion order. Numbers keep the kind they were
// written in: a non-negative integer is unsigned, a negative integer signed, and
// anything with a fraction or exponent (or an integer beyond 64 bits) a double.
using JsonValue = nlohmann::ordered_json;

// Either a value or the one error text that ended the read.
template <class T>
struct JsonResult {
    std::optional<T> value;
    std::string error;

    bool ok() const { return value.has_value(); }
};

template <class T>
JsonResult<T> json_success(T value) {
    JsonResult<T> r;
    r.value.emplace(std::move(value));
    return r;
}

template <class T>
JsonResult<T> json_failure(std::string error) {
    JsonResult<T> r;
    r.error = std::move(error);
    return r;
}

}  // namespace tevlo
