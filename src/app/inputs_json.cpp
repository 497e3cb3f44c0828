/*
 * Maps a command's JSON `input` onto the three solve input types and renders a river input for the
 * console. Each type has a table of entries that pair a key with a reader lambda that fills one
 * member, and read_record walks that table. Each reader returns a ReadError, which is empty on
 * success. The river table refuses the method keys that the flop and turn tables read into their
 * inputs. The debug text is built line by line by two helpers, one for lists and one for
 * optionals.
 */
#include "app/inputs_json.h"

#include <array>
#include <functional>

#include <fmt/format.h>

#include "app/json_number.h"
#include "common/text.h"

namespace tevlo {
namespace {

ReadError read_optional_count_field(const JsonValue& v, std::optional<std::uint64_t>& out) {
    return read_optional_count(v, out);
}

// `method`: "cfr_plus" or "discounted"; null reads as absent (CFR+).
ReadError read_method(const JsonValue& v, SolveMethod& out) {
    if (v.is_null()) {
        out = SolveMethod::CfrPlus;
        return std::nullopt;
    }
    // Only these two exact strings are taken. Any other string, and any number, bool, array or
    // object, gets the error, which quotes the value through describe_json_value.
    if (v.is_string() && v.get<std::string>() == "cfr_plus") out = SolveMethod::CfrPlus;
    else if (v.is_string() && v.get<std::string>() == "discounted") out = SolveMethod::Discounted;
    else return "`method` must be \"cfr_plus\" or \"discounted\", got " + describe_json_value(v);
    return std::nullopt;
}

// `target_exploitability`: a number (its range is checked with the method);
// null reads as absent.
ReadError read_target(const JsonValue& v, std::optional<double>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    double x = 0.0;
    // A non-number and a number that read_f64 refuses share one message.
    if (!v.is_number() || read_f64(v, x))
        return "`target_exploitability` must be a number above 0 (percent of the pot), got " + describe_json_value(v);
    out = x;
    return std::nullopt;
}

// `storage`: "single" or "compact" (its use is checked with the method); null
// reads as absent.
ReadError read_storage(const JsonValue& v, std::optional<SolveStorage>& out) {
    if (v.is_null()) {
        // Null clears `out`, so the field ends as it would if the key were left out of a
        // default-constructed input.
        out.reset();
        return std::nullopt;
    }
    if (v.is_string() && v.get<std::string>() == "single") out = SolveStorage::Single;
    else if (v.is_string() && v.get<std::string>() == "compact") out = SolveStorage::Compact;
    else return "`storage` must be \"single\" or \"compact\", got " + describe_json_value(v);
    return std::nullopt;
}

// The river solve has one method: the keys that choose one for flop and turn
// solves are refused rather than left unread, so that a caller who sends
// them learns they do nothing here. Null reads as absent, as there.
ReadError refuse_river_method_key(const JsonValue& v, std::string_view key, std::string_view what) {
    // E.g. `storage` with " and one storage" gives "`storage` is for flop and turn solves: the
    // river solve has one method (CFR+) and one storage; leave the key out". `what` is spliced
    // directly after "(CFR+)", so it must be empty or start with a space.
    if (v.is_null()) return std::nullopt;
    return fmt::format("`{}` is for flop and turn solves: the river solve has one method (CFR+){}; leave the key out",
                       key, what);
}

// The array size must match its entries: one too many fails to compile, and one too few leaves a
// value-initialized entry at the end. The three method keys must stay last, because
// read_solve_input passes size() - 3 (13 here) to read_record, and the comments mark these three
// as read by name only. Here hero_range through bet_sizes carry true in the third member.
const std::array<JsonField<SolveInput>, 16> kSolveInputFields{{
    {"hero_range", {}, true, [](const JsonValue& v, SolveInput& r) { return read_string_list(v, r.hero_range); }},
    {"villain_range", {}, true,
     [](const JsonValue& v, SolveInput& r) { return read_string_list(v, r.villain_range); }},
    {"board", {}, true, [](const JsonValue& v, SolveInput& r) { return read_string_list(v, r.board); }},
    {"pot", {}, true, [](const JsonValue& v, SolveInput& r) { return read_f64(v, r.pot); }},
    {"stack", {}, true, [](const JsonValue& v, SolveInput& r) { return read_f64(v, r.stack); }},
    {"bet_sizes", {}, true, [](const JsonValue& v, SolveInput& r) { return read_f64_list(v, r.bet_sizes); }},
    {"iterations", {}, false,
     [](const JsonValue& v, SolveInput& r) { return read_optional_count_field(v, r.iterations); }},
    {"log_every", {}, false,
     [](const JsonValue& v, SolveInput& r) { return read_optional_count_field(v, r.log_every); }},
    {"warmup_iters", {}, false,
     [](const JsonValue& v, SolveInput& r) { return read_optional_count_field(v, r.warmup_iters); }},
    {"debug_cfr_full_trace", "debugCfrFullTrace", false,
     [](const JsonValue& v, SolveInput& r) { return read_optional_bool(v, r.debug_cfr_full_trace); }},
    {"reset_accumulators_at", {}, false,
     [](const JsonValue& v, SolveInput& r) { return read_optional_count_field(v, r.reset_accumulators_at); }},
    {"hero_range_weights", {}, false,
     [](const JsonValue& v, SolveInput& r) { return read_f64_list(v, r.hero_range_weights); }},
    {"villain_range_weights", {}, false,
     [](const JsonValue& v, SolveInput& r) { return read_f64_list(v, r.villain_range_weights); }},
    // Read by name only (see read_record).
    {"method", {}, false, [](const JsonValue& v, SolveInput&) { return refuse_river_method_key(v, "method", ""); }},
    {"target_exploitability", {}, false,
     [](const JsonValue& v, SolveInput&) {
         // These readers never touch the input. A non-null value only produces the refusal, and
         // null leaves everything as it was.
         return refuse_river_method_key(v, "target_exploitability", " and no target");
     }},
    {"storage", {}, false,
     [](const JsonValue& v, SolveInput&) { return refuse_river_method_key(v, "storage", " and one storage"); }},
}};

// Unlike the river table, bet sizes come per street and carry false in the third member, where the
// river's bet_sizes carries true. There are 15 entries, so read_solve_flop_input passes 12.
const std::array<JsonField<SolveFlopInput>, 15> kSolveFlopInputFields{{
    {"hero_range", {}, true,
     [](const JsonValue& v, SolveFlopInput& r) { return read_string_list(v, r.hero_range); }},
    {"villain_range", {}, true,
     [](const JsonValue& v, SolveFlopInput& r) { return read_string_list(v, r.villain_range); }},
    {"board", {}, true, [](const JsonValue& v, SolveFlopInput& r) { return read_string_list(v, r.board); }},
    {"pot", {}, true, [](const JsonValue& v, SolveFlopInput& r) { return read_f64(v, r.pot); }},
    {"stack", {}, true, [](const JsonValue& v, SolveFlopInput& r) { return read_f64(v, r.stack); }},
    {"flop_bet_sizes", {}, false,
     [](const JsonValue& v, SolveFlopInput& r) { return read_f64_list(v, r.flop_bet_sizes); }},
    {"turn_bet_sizes", {}, false,
     [](const JsonValue& v, SolveFlopInput& r) { return read_f64_list(v, r.turn_bet_sizes); }},
    {"river_bet_sizes", {}, false,
     [](const JsonValue& v, SolveFlopInput& r) { return read_f64_list(v, r.river_bet_sizes); }},
    {"iterations", {}, false,
     [](const JsonValue& v, SolveFlopInput& r) { return read_optional_count_field(v, r.iterations); }},
    {"warmup_iters", {}, false,
     [](const JsonValue& v, SolveFlopInput& r) { return read_optional_count_field(v, r.warmup_iters); }},
    {"hero_range_weights", {}, false,
     [](const JsonValue& v, SolveFlopInput& r) { return read_f64_list(v, r.hero_range_weights); }},
    {"villain_range_weights", {}, false,
     [](const JsonValue& v, SolveFlopInput& r) { return read_f64_list(v, r.villain_range_weights); }},
    // The method's keys are read by name only (see read_record).
    {"method", {}, false, [](const JsonValue& v, SolveFlopInput& r) { return read_method(v, r.method); }},
    {"target_exploitability", {}, false,
     [](const JsonValue& v, SolveFlopInput& r) { return read_target(v, r.target_exploitability); }},
    {"storage", {}, false, [](const JsonValue& v, SolveFlopInput& r) { return read_storage(v, r.storage); }},
}};

// Adds log_every and fixed_river_cards, which the flop table lacks. There are 16 entries, so
// read_solve_turn_input passes 13.
const std::array<JsonField<SolveTurnInput>, 16> kSolveTurnInputFields{{
    {"hero_range", {}, true,
     [](const JsonValue& v, SolveTurnInput& r) { return read_string_list(v, r.hero_range); }},
    {"villain_range", {}, true,
     [](const JsonValue& v, SolveTurnInput& r) { return read_string_list(v, r.villain_range); }},
    {"board", {}, true, [](const JsonValue& v, SolveTurnInput& r) { return read_string_list(v, r.board); }},
    {"pot", {}, true, [](const JsonValue& v, SolveTurnInput& r) { return read_f64(v, r.pot); }},
    {"stack", {}, true, [](const JsonValue& v, SolveTurnInput& r) { return read_f64(v, r.stack); }},
    {"turn_bet_sizes", {}, false,
     [](const JsonValue& v, SolveTurnInput& r) { return read_f64_list(v, r.turn_bet_sizes); }},
    {"river_bet_sizes", {}, false,
     [](const JsonValue& v, SolveTurnInput& r) { return read_f64_list(v, r.river_bet_sizes); }},
    {"iterations", {}, false,
     [](const JsonValue& v, SolveTurnInput& r) { return read_optional_count_field(v, r.iterations); }},
    {"warmup_iters", {}, false,
     [](const JsonValue& v, SolveTurnInput& r) { return read_optional_count_field(v, r.warmup_iters); }},
    {"log_every", {}, false,
     [](const JsonValue& v, SolveTurnInput& r) { return read_optional_count_field(v, r.log_every); }},
    {"fixed_river_cards", {}, false,
     [](const JsonValue& v, SolveTurnInput& r) { return read_string_list(v, r.fixed_river_cards); }},
    {"hero_range_weights", {}, false,
     [](const JsonValue& v, SolveTurnInput& r) { return read_f64_list(v, r.hero_range_weights); }},
    {"villain_range_weights", {}, false,
     [](const JsonValue& v, SolveTurnInput& r) { return read_f64_list(v, r.villain_range_weights); }},
    // The method's keys are read by name only (see read_record).
    {"method", {}, false, [](const JsonValue& v, SolveTurnInput& r) { return read_method(v, r.method); }},
    {"target_exploitability", {}, false,
     [](const JsonValue& v, SolveTurnInput& r) { return read_target(v, r.target_exploitability); }},
    {"storage", {}, false, [](const JsonValue& v, SolveTurnInput& r) { return read_storage(v, r.storage); }},
}};

// Calls `element` once per index, in order. E.g. count 0 gives "    board: [],\n". Count 2 gives
// the opening line, then two eight-space-indented lines each ending in a comma (the last one too),
// then "    ],\n".
void append_list(std::string& out, std::string_view name, std::size_t count,
                 const std::function<std::string(std::size_t)>& element) {
    out += "    ";
    out += name;
    out += ": [";
    if (count == 0) {
        out += "],\n";
        return;
    }
    out += "\n";
    for (std::size_t i = 0; i < count; ++i) out += "        " + element(i) + ",\n";
    out += "    ],\n";
}

// `render` runs only when a value is present. Empty gives "    log_every: None,\n", and 50 with
// std::to_string gives "    log_every: Some(\n        50,\n    ),\n".
template <class T, class Render>
void append_optional(std::string& out, std::string_view name, const std::optional<T>& value, Render render) {
    out += "    ";
    out += name;
    if (!value) {
        out += ": None,\n";
        return;
    }
    out += ": Some(\n        " + render(*value) + ",\n    ),\n";
}

}  // namespace

ReadError read_solve_input(const JsonValue& v, SolveInput& out) {
    return read_record(v, "SolveInput", kSolveInputFields, out, kSolveInputFields.size() - 3, true);
}

ReadError read_solve_flop_input(const JsonValue& v, SolveFlopInput& out) {
    return read_record(v, "SolveFlopInput", kSolveFlopInputFields, out, kSolveFlopInputFields.size() - 3, true);
}

ReadError read_solve_turn_input(const JsonValue& v, SolveTurnInput& out) {
    return read_record(v, "SolveTurnInput", kSolveTurnInputFields, out, kSolveTurnInputFields.size() - 3, true);
}

std::string solve_input_debug_text(const SolveInput& in) {
    // Each reader made here holds a reference to one of `in`'s lists, so it is used only inside
    // the append_list call it is handed to.
    auto strings = [](const std::vector<std::string>& list) {
        return [&list](std::size_t i) { return debug_quoted(list[i]); };
    };
    auto count = [](std::uint64_t n) { return std::to_string(n); };
    std::string out = "SolveInput {\n";
    append_list(out, "hero_range", in.hero_range.size(), strings(in.hero_range));
    append_list(out, "villain_range", in.villain_range.size(), strings(in.villain_range));
    append_list(out, "board", in.board.size(), strings(in.board));
    out += "    pot: " + debug_f64_text(in.pot) + ",\n";
    out += "    stack: " + debug_f64_text(in.stack) + ",\n";
    append_list(out, "bet_sizes", in.bet_sizes.size(),
                [&in](std::size_t i) { return debug_f64_text(in.bet_sizes[i]); });
    append_optional(out, "iterations", in.iterations, count);
    append_optional(out, "log_every", in.log_every, count);
    append_optional(out, "warmup_iters", in.warmup_iters, count);
    append_optional(out, "debug_cfr_full_trace", in.debug_cfr_full_trace,
                    [](bool b) { return std::string(b ? "true" : "false"); });
    append_optional(out, "reset_accumulators_at", in.reset_accumulators_at, count);
    // The last field line keeps its trailing comma before the closing brace.
    out += "}";
    return out;
}

}  // namespace tevlo
