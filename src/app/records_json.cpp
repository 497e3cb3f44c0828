#include "app/records_json.h"

#include <array>

#include "app/json_number.h"

namespace tevlo {

// ---- writing ----

namespace {

template <class T>
void field(JsonWriter& w, std::string_view key, const T& value) {
    json_key(w, key);
    write_json(w, value);
}

// A RiverBundle, or the river solve's reply, which is one without its
// action keys.
template <class Bundle>
void write_bundle(JsonWriter& w, const Bundle& r) {
    json_begin_object(w);
    field(w, "hero", r.hero);
    field(w, "villain", r.villain);
    field(w, "hero_facing_bet", r.hero_facing_bet);
    field(w, "hero_facing_bet_by_bet", r.hero_facing_bet_by_bet);
    field(w, "villain_facing_bet_by_bet", r.villain_facing_bet_by_bet);
    if constexpr (requires { r.action_keys; }) field(w, "action_keys", r.action_keys);
    field(w, "river_node_strategies", r.river_node_strategies);
    json_end_object(w);
}

}  // namespace

void write_json(JsonWriter& w, const std::string& text) { json_string(w, text); }

void write_json(JsonWriter& w, float number) { json_float(w, number); }

void write_json(JsonWriter& w, const ActionResult& r) {
    json_begin_object(w);
    field(w, "action", r.action);
    field(w, "frequency", r.frequency);
    field(w, "ev", r.ev);
    json_end_object(w);
}

void write_json(JsonWriter& w, const ComboResult& r) {
    json_begin_object(w);
    field(w, "combo", r.combo);
    field(w, "actions", r.actions);
    field(w, "equity", r.equity);
    json_end_object(w);
}

void write_json(JsonWriter& w, const TurnNodeStrategy& r) {
    json_begin_object(w);
    field(w, "path_keys", r.path_keys);
    json_key(w, "is_hero");
    json_bool(w, r.is_hero);
    field(w, "action_keys", r.action_keys);
    field(w, "combos", r.combos);
    field(w, "hero_weights", r.hero_weights);
    field(w, "villain_weights", r.villain_weights);
    json_end_object(w);
}

void write_json(JsonWriter& w, const RiverBundle& r) { write_bundle(w, r); }

void write_json(JsonWriter& w, const SolveOutput& r) { write_bundle(w, r); }

void write_json(JsonWriter& w, const TurnPathBundle& r) {
    json_begin_object(w);
    field(w, "path_keys", r.path_keys);
    field(w, "river_bundles", r.river_bundles);
    json_end_object(w);
}

void write_json(JsonWriter& w, const SolveTurnOutput& r) {
    json_begin_object(w);
    field(w, "turn_hero", r.turn_hero);
    field(w, "turn_villain_after_check", r.turn_villain_after_check);
    field(w, "turn_hero_facing_bet_by_bet", r.turn_hero_facing_bet_by_bet);
    field(w, "turn_villain_by_hero_bet_by_bet", r.turn_villain_by_hero_bet_by_bet);
    field(w, "turn_action_keys", r.turn_action_keys);
    field(w, "river_cards", r.river_cards);
    field(w, "river_bundles", r.river_bundles);
    field(w, "turn_path_bundles", r.turn_path_bundles);
    field(w, "turn_node_strategies", r.turn_node_strategies);
    json_end_object(w);
}

// ---- reading ----

namespace {

ReadError read_action_list(const JsonValue& v, std::vector<ActionResult>& out) {
    return read_list(v, out, read_action_result);
}

ReadError read_combo_list(const JsonValue& v, std::vector<ComboResult>& out) {
    return read_list(v, out, read_combo_result);
}

ReadError read_combo_lists(const JsonValue& v, std::vector<std::vector<ComboResult>>& out) {
    return read_list(v, out, read_combo_list);
}

ReadError read_node_list(const JsonValue& v, std::vector<TurnNodeStrategy>& out) {
    return read_list(v, out, read_turn_node_strategy);
}

const std::array<JsonField<ActionResult>, 3> kActionFields{{
    {"action", {}, true, [](const JsonValue& v, ActionResult& r) { return read_string(v, r.action); }},
    {"frequency", {}, true, [](const JsonValue& v, ActionResult& r) { return read_f32(v, r.frequency); }},
    {"ev", {}, true, [](const JsonValue& v, ActionResult& r) { return read_f32(v, r.ev); }},
}};

const std::array<JsonField<ComboResult>, 3> kComboFields{{
    {"combo", {}, true, [](const JsonValue& v, ComboResult& r) { return read_string(v, r.combo); }},
    {"actions", {}, true, [](const JsonValue& v, ComboResult& r) { return read_action_list(v, r.actions); }},
    {"equity", {}, false, [](const JsonValue& v, ComboResult& r) { return read_f32(v, r.equity); }},
}};

const std::array<JsonField<TurnNodeStrategy>, 6> kNodeFields{{
    {"path_keys", {}, true,
     [](const JsonValue& v, TurnNodeStrategy& r) { return read_string_list(v, r.path_keys); }},
    {"is_hero", {}, true, [](const JsonValue& v, TurnNodeStrategy& r) { return read_bool(v, r.is_hero); }},
    {"action_keys", {}, true,
     [](const JsonValue& v, TurnNodeStrategy& r) { return read_string_list(v, r.action_keys); }},
    {"combos", {}, true, [](const JsonValue& v, TurnNodeStrategy& r) { return read_combo_list(v, r.combos); }},
    {"hero_weights", {}, true,
     [](const JsonValue& v, TurnNodeStrategy& r) { return read_f32_list(v, r.hero_weights); }},
    {"villain_weights", {}, true,
     [](const JsonValue& v, TurnNodeStrategy& r) { return read_f32_list(v, r.villain_weights); }},
}};

const std::array<JsonField<RiverBundle>, 7> kBundleFields{{
    {"hero", {}, true, [](const JsonValue& v, RiverBundle& r) { return read_combo_list(v, r.hero); }},
    {"villain", {}, true, [](const JsonValue& v, RiverBundle& r) { return read_combo_list(v, r.villain); }},
    {"hero_facing_bet", {}, true,
     [](const JsonValue& v, RiverBundle& r) { return read_combo_list(v, r.hero_facing_bet); }},
    {"hero_facing_bet_by_bet", {}, true,
     [](const JsonValue& v, RiverBundle& r) { return read_combo_lists(v, r.hero_facing_bet_by_bet); }},
    {"villain_facing_bet_by_bet", {}, true,
     [](const JsonValue& v, RiverBundle& r) { return read_combo_lists(v, r.villain_facing_bet_by_bet); }},
    {"action_keys", {}, true, [](const JsonValue& v, RiverBundle& r) { return read_string_list(v, r.action_keys); }},
    {"river_node_strategies", {}, true,
     [](const JsonValue& v, RiverBundle& r) { return read_node_list(v, r.river_node_strategies); }},
}};

const std::array<JsonField<TurnPathBundle>, 2> kPathBundleFields{{
    {"path_keys", {}, true, [](const JsonValue& v, TurnPathBundle& r) { return read_string_list(v, r.path_keys); }},
    {"river_bundles", {}, true,
     [](const JsonValue& v, TurnPathBundle& r) { return read_river_bundle_list(v, r.river_bundles); }},
}};

}  // namespace

ReadError read_action_result(const JsonValue& v, ActionResult& out) {
    return read_record(v, "ActionResult", kActionFields, out);
}

ReadError read_combo_result(const JsonValue& v, ComboResult& out) {
    return read_record(v, "ComboResult", kComboFields, out);
}

ReadError read_turn_node_strategy(const JsonValue& v, TurnNodeStrategy& out) {
    return read_record(v, "TurnNodeStrategy", kNodeFields, out);
}

ReadError read_river_bundle(const JsonValue& v, RiverBundle& out) {
    return read_record(v, "RiverBundle", kBundleFields, out);
}

ReadError read_turn_path_bundle(const JsonValue& v, TurnPathBundle& out) {
    return read_record(v, "TurnPathBundle", kPathBundleFields, out);
}

ReadError read_river_bundle_list(const JsonValue& v, std::vector<RiverBundle>& out) {
    return read_list(v, out, read_river_bundle);
}

ReadError read_turn_path_bundle_list(const JsonValue& v, std::vector<TurnPathBundle>& out) {
    return read_list(v, out, read_turn_path_bundle);
}

// ---- console form ----

std::string debug_text(const ActionResult& r) {
    std::string out = "ActionResult { action: ";
    out += debug_quoted(r.action);
    out += ", frequency: " + debug_f32_text(r.frequency);
    out += ", ev: " + debug_f32_text(r.ev) + " }";
    return out;
}

std::string debug_text(const ComboResult& r) {
    std::string out = "ComboResult { combo: ";
    out += debug_quoted(r.combo);
    out += ", actions: [";
    for (std::size_t i = 0; i < r.actions.size(); ++i) {
        if (i) out += ", ";
        out += debug_text(r.actions[i]);
    }
    out += "], equity: " + debug_f32_text(r.equity) + " }";
    return out;
}

std::string debug_text(const std::vector<ComboResult>& rows) {
    std::string out = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i) out += ", ";
        out += debug_text(rows[i]);
    }
    out += "]";
    return out;
}

}  // namespace tevlo
