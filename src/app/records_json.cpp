#include "app/records_json.h"

#include <array>

#include "app/json_number.h"

namespace tevlo {

// ---- writing ----

void write_json(JsonWriter& w, const std::vector<std::string>& texts) {
    json_begin_array(w);
    for (const std::string& t : texts) json_string(w, t);
    json_end_array(w);
}

void write_json(JsonWriter& w, const std::vector<float>& numbers) {
    json_begin_array(w);
    for (float x : numbers) json_float(w, x);
    json_end_array(w);
}

void write_json(JsonWriter& w, const ActionResult& r) {
    json_begin_object(w);
    json_key(w, "action");
    json_string(w, r.action);
    json_key(w, "frequency");
    json_float(w, r.frequency);
    json_key(w, "ev");
    json_float(w, r.ev);
    json_end_object(w);
}

void write_json(JsonWriter& w, const ComboResult& r) {
    json_begin_object(w);
    json_key(w, "combo");
    json_string(w, r.combo);
    json_key(w, "actions");
    json_begin_array(w);
    for (const ActionResult& a : r.actions) write_json(w, a);
    json_end_array(w);
    json_key(w, "equity");
    json_float(w, r.equity);
    json_end_object(w);
}

void write_json(JsonWriter& w, const std::vector<ComboResult>& rows) {
    json_begin_array(w);
    for (const ComboResult& r : rows) write_json(w, r);
    json_end_array(w);
}

void write_json(JsonWriter& w, const std::vector<std::vector<ComboResult>>& rows_by_bet) {
    json_begin_array(w);
    for (const auto& rows : rows_by_bet) write_json(w, rows);
    json_end_array(w);
}

void write_json(JsonWriter& w, const TurnNodeStrategy& r) {
    json_begin_object(w);
    json_key(w, "path_keys");
    write_json(w, r.path_keys);
    json_key(w, "is_hero");
    json_bool(w, r.is_hero);
    json_key(w, "action_keys");
    write_json(w, r.action_keys);
    json_key(w, "combos");
    write_json(w, r.combos);
    json_key(w, "hero_weights");
    write_json(w, r.hero_weights);
    json_key(w, "villain_weights");
    write_json(w, r.villain_weights);
    json_end_object(w);
}

void write_json(JsonWriter& w, const std::vector<TurnNodeStrategy>& nodes) {
    json_begin_array(w);
    for (const TurnNodeStrategy& n : nodes) write_json(w, n);
    json_end_array(w);
}

void write_json(JsonWriter& w, const RiverBundle& r) {
    json_begin_object(w);
    json_key(w, "hero");
    write_json(w, r.hero);
    json_key(w, "villain");
    write_json(w, r.villain);
    json_key(w, "hero_facing_bet");
    write_json(w, r.hero_facing_bet);
    json_key(w, "hero_facing_bet_by_bet");
    write_json(w, r.hero_facing_bet_by_bet);
    json_key(w, "villain_facing_bet_by_bet");
    write_json(w, r.villain_facing_bet_by_bet);
    json_key(w, "action_keys");
    write_json(w, r.action_keys);
    json_key(w, "river_node_strategies");
    write_json(w, r.river_node_strategies);
    json_end_object(w);
}

void write_json(JsonWriter& w, const std::vector<RiverBundle>& bundles) {
    json_begin_array(w);
    for (const RiverBundle& b : bundles) write_json(w, b);
    json_end_array(w);
}

void write_json(JsonWriter& w, const TurnPathBundle& r) {
    json_begin_object(w);
    json_key(w, "path_keys");
    write_json(w, r.path_keys);
    json_key(w, "river_bundles");
    write_json(w, r.river_bundles);
    json_end_object(w);
}

void write_json(JsonWriter& w, const std::vector<TurnPathBundle>& bundles) {
    json_begin_array(w);
    for (const TurnPathBundle& b : bundles) write_json(w, b);
    json_end_array(w);
}

void write_json(JsonWriter& w, const SolveOutput& r) {
    json_begin_object(w);
    json_key(w, "hero");
    write_json(w, r.hero);
    json_key(w, "villain");
    write_json(w, r.villain);
    json_key(w, "hero_facing_bet");
    write_json(w, r.hero_facing_bet);
    json_key(w, "hero_facing_bet_by_bet");
    write_json(w, r.hero_facing_bet_by_bet);
    json_key(w, "villain_facing_bet_by_bet");
    write_json(w, r.villain_facing_bet_by_bet);
    json_key(w, "river_node_strategies");
    write_json(w, r.river_node_strategies);
    json_end_object(w);
}

void write_json(JsonWriter& w, const SolveTurnOutput& r) {
    json_begin_object(w);
    json_key(w, "turn_hero");
    write_json(w, r.turn_hero);
    json_key(w, "turn_villain_after_check");
    write_json(w, r.turn_villain_after_check);
    json_key(w, "turn_hero_facing_bet_by_bet");
    write_json(w, r.turn_hero_facing_bet_by_bet);
    json_key(w, "turn_villain_by_hero_bet_by_bet");
    write_json(w, r.turn_villain_by_hero_bet_by_bet);
    json_key(w, "turn_action_keys");
    write_json(w, r.turn_action_keys);
    json_key(w, "river_cards");
    write_json(w, r.river_cards);
    json_key(w, "river_bundles");
    write_json(w, r.river_bundles);
    json_key(w, "turn_path_bundles");
    write_json(w, r.turn_path_bundles);
    json_key(w, "turn_node_strategies");
    write_json(w, r.turn_node_strategies);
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
