/*
 * Reads the range equity command's input through a table of field readers that read_record
 * applies, and writes its reply with JsonWriter in a fixed key order, numbers through json_double.
 */
#include "app/equity_command.h"

#include <array>

#include "app/json_writer.h"

namespace tevlo {
namespace {

// One string list per villain, so an empty outer list means no villains.
ReadError read_villain_ranges(const JsonValue& v, std::vector<std::vector<std::string>>& out) {
    return read_list(v, out, [](const JsonValue& e, std::vector<std::string>& range) {
        return read_string_list(e, range);
    });
}

// Null clears the optional hand; anything else must be a list of strings, and out is set only
// after that list reads cleanly.
ReadError read_hero_hand(const JsonValue& v, std::optional<std::vector<std::string>>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    std::vector<std::string> cards;
    if (ReadError err = read_string_list(v, cards)) return err;
    out = std::move(cards);
    return std::nullopt;
}

// The entries follow the order the array form of the input uses; hero_hand alone is marked false,
// matching its being allowed to be absent.
const std::array<JsonField<RangeEquityInput>, 4> kFields{{
    {"hero_range", "", true, [](const JsonValue& v, RangeEquityInput& r) { return read_string_list(v, r.hero_range); }},
    {"villain_ranges", "", true,
     [](const JsonValue& v, RangeEquityInput& r) { return read_villain_ranges(v, r.villain_ranges); }},
    {"board", "", true, [](const JsonValue& v, RangeEquityInput& r) { return read_string_list(v, r.board); }},
    {"hero_hand", "", false, [](const JsonValue& v, RangeEquityInput& r) { return read_hero_hand(v, r.hero_hand); }},
}};

}  // namespace

ReadError read_range_equity_input(const JsonValue& v, RangeEquityInput& out) {
    return read_record(v, "RangeEquityInput", kFields, out);
}

std::string range_equity_output_json(const RangeEquityOutput& out) {
    JsonWriter w;
    json_begin_object(w);
    json_key(w, "hero_range_equity");
    json_double(w, out.hero_range_equity);
    json_key(w, "hero_hand_equity");
    // An absent hand equity is written as null.
    if (out.hero_hand_equity) {
        json_double(w, *out.hero_hand_equity);
    } else {
        json_null(w);
    }
    json_key(w, "villain_equities");
    json_begin_array(w);
    for (double e : out.villain_equities) json_double(w, e);
    json_end_array(w);
    json_key(w, "per_hand_equities");
    json_begin_object(w);
    // Keys are written in the order the map iterates.
    for (const auto& [hand_class, equity] : out.per_hand_equities) {
        json_key(w, hand_class);
        json_double(w, equity);
    }
    json_end_object(w);
    json_end_object(w);
    return std::move(w.out);
}

}  // namespace tevlo
