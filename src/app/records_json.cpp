/*
 * Turns the result records into JSON through the streaming writer, and reads them back from JSON
 * in two ways: the read_* functions from a value tree and the scan_* functions straight from text.
 * Both ways share one field table per record, which lists each key once with its member, its tree
 * reader and its text scanner. Nested records compose: a bundle's combo lists use the combo table,
 * and each combo's actions use the action table. The writer emits keys in the same order as the
 * tables.
 */
#include "app/records_json.h"

#include <array>

#include "app/json_number.h"
#include "app/json_scan.h"

namespace tevlo {

// ---- writing ----

namespace {

// Writes one key and its value. The value's write_json overload is picked by its type, and vectors
// go through the list template, so nested lists and records recurse.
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
    // The key is written only when Bundle has an action_keys member; a type without it gets the
    // same object minus that key.
    if constexpr (requires { r.action_keys; }) field(w, "action_keys", r.action_keys);
    field(w, "river_node_strategies", r.river_node_strategies);
    json_end_object(w);
}

}  // namespace

// Leaf strings and floats reached through field and the list template end in these two overloads;
// floats follow the writer's FloatForm.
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
    // No bool overload of write_json is declared, so the flag is written with json_bool directly.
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
    if (r.method_report) {
        // After the fields every caller reads, so that one who knows only
        // those can skip them.
        json_key(w, "method");
        json_string(w, r.method_report->method);
        json_key(w, "target_exploitability");
        json_double(w, r.method_report->target_exploitability);
        json_key(w, "exploitability_pct");
        // An absent percentage is written as an explicit null, whereas an empty storage text
        // leaves its key out altogether.
        if (r.method_report->exploitability_pct) json_double(w, *r.method_report->exploitability_pct);
        else json_null(w);
        if (!r.method_report->storage.empty()) {
            json_key(w, "storage");
            json_string(w, r.method_report->storage);
        }
    }
    json_end_object(w);
}

// ---- reading ----

namespace {

// These wrappers fit read_list to the element readers, so the field tables can name them as plain
// functions.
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

// Declared ahead because the field tables below name these scanners while the scanners' bodies
// name the tables; they are defined once the tables exist.
bool scan_action_list(JsonScan& s, std::vector<ActionResult>& out);
bool scan_combo_list(JsonScan& s, std::vector<ComboResult>& out);
bool scan_combo_lists(JsonScan& s, std::vector<std::vector<ComboResult>>& out);
bool scan_node_list(JsonScan& s, std::vector<TurnNodeStrategy>& out);

// A field of record R held in its member M, read by `read` from a value and
// by `scan` from text.
template <class R, auto M, auto read, auto scan>
constexpr JsonField<R> field(std::string_view key, bool required = true) {
    // The lambdas capture nothing, since the member pointer and both functions are template
    // arguments. The alias is left empty, so scan_record matches only `key`.
    return {key, {}, required, [](const JsonValue& v, R& r) { return read(v, r.*M); },
            [](JsonScan& s, R& r) { return scan(s, r.*M); }};
}

// ev reads null as NaN, and json_float writes any non-finite float as null, so an action without
// an EV keeps that form through writing and reading back.
const std::array<JsonField<ActionResult>, 3> kActionFields{{
    field<ActionResult, &ActionResult::action, read_string, scan_string>("action"),
    field<ActionResult, &ActionResult::frequency, read_f32, scan_f32>("frequency"),
    // An action with no EV is written as null.
    field<ActionResult, &ActionResult::ev, read_f32_or_null, scan_f32_or_null>("ev"),
}};

// equity is the only optional field here. When its key is absent, the member keeps the value it
// has in the fresh record, since scan_record starts from R{}.
const std::array<JsonField<ComboResult>, 3> kComboFields{{
    field<ComboResult, &ComboResult::combo, read_string, scan_string>("combo"),
    field<ComboResult, &ComboResult::actions, read_action_list, scan_action_list>("actions"),
    field<ComboResult, &ComboResult::equity, read_f32, scan_f32>("equity", false),
}};

const std::array<JsonField<TurnNodeStrategy>, 6> kNodeFields{{
    field<TurnNodeStrategy, &TurnNodeStrategy::path_keys, read_string_list, scan_string_list>("path_keys"),
    field<TurnNodeStrategy, &TurnNodeStrategy::is_hero, read_bool, scan_bool>("is_hero"),
    field<TurnNodeStrategy, &TurnNodeStrategy::action_keys, read_string_list, scan_string_list>("action_keys"),
    field<TurnNodeStrategy, &TurnNodeStrategy::combos, read_combo_list, scan_combo_list>("combos"),
    field<TurnNodeStrategy, &TurnNodeStrategy::hero_weights, read_f32_list, scan_f32_list>("hero_weights"),
    field<TurnNodeStrategy, &TurnNodeStrategy::villain_weights, read_f32_list, scan_f32_list>("villain_weights"),
}};

// The keys follow the order write_bundle writes them in. action_keys is required, so an object
// written without that key does not read as a RiverBundle.
const std::array<JsonField<RiverBundle>, 7> kBundleFields{{
    field<RiverBundle, &RiverBundle::hero, read_combo_list, scan_combo_list>("hero"),
    field<RiverBundle, &RiverBundle::villain, read_combo_list, scan_combo_list>("villain"),
    field<RiverBundle, &RiverBundle::hero_facing_bet, read_combo_list, scan_combo_list>("hero_facing_bet"),
    field<RiverBundle, &RiverBundle::hero_facing_bet_by_bet, read_combo_lists, scan_combo_lists>("hero_facing_bet_by_bet"),
    field<RiverBundle, &RiverBundle::villain_facing_bet_by_bet, read_combo_lists, scan_combo_lists>("villain_facing_bet_by_bet"),
    field<RiverBundle, &RiverBundle::action_keys, read_string_list, scan_string_list>("action_keys"),
    field<RiverBundle, &RiverBundle::river_node_strategies, read_node_list, scan_node_list>("river_node_strategies"),
}};

// river_bundles uses the public list reader and scanner, declared in the header and defined below,
// so each path bundle nests whole river bundles.
const std::array<JsonField<TurnPathBundle>, 2> kPathBundleFields{{
    field<TurnPathBundle, &TurnPathBundle::path_keys, read_string_list, scan_string_list>("path_keys"),
    field<TurnPathBundle, &TurnPathBundle::river_bundles, read_river_bundle_list, scan_river_bundle_list>("river_bundles"),
}};

bool scan_action_list(JsonScan& s, std::vector<ActionResult>& out) {
    // Each element is read through scan_record with its table. A give-up anywhere inside stops the
    // whole list and leaves `out` partly filled; the caller then reads the text again with the
    // tree readers.
    return scan_list(s, out, [](JsonScan& sc, ActionResult& r) { return scan_record(sc, kActionFields, r); });
}

bool scan_combo_list(JsonScan& s, std::vector<ComboResult>& out) {
    return scan_list(s, out, [](JsonScan& sc, ComboResult& r) { return scan_record(sc, kComboFields, r); });
}

bool scan_combo_lists(JsonScan& s, std::vector<std::vector<ComboResult>>& out) {
    // scan_combo_list already has the element signature scan_list expects, so no lambda is needed;
    // this reads the lists of combo lists that the by-bet fields hold.
    return scan_list(s, out, scan_combo_list);
}

bool scan_node_list(JsonScan& s, std::vector<TurnNodeStrategy>& out) {
    return scan_list(s, out, [](JsonScan& sc, TurnNodeStrategy& r) { return scan_record(sc, kNodeFields, r); });
}

}  // namespace

bool scan_river_bundle_list(JsonScan& s, std::vector<RiverBundle>& out) {
    return scan_list(s, out, [](JsonScan& sc, RiverBundle& r) { return scan_record(sc, kBundleFields, r); });
}

bool scan_turn_path_bundle_list(JsonScan& s, std::vector<TurnPathBundle>& out) {
    return scan_list(s, out, [](JsonScan& sc, TurnPathBundle& r) { return scan_record(sc, kPathBundleFields, r); });
}

ReadError read_action_result(const JsonValue& v, ActionResult& out) {
    // Each record reader passes its type name and the same table that scan_record uses, so both
    // readers know the same keys.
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
    // The console form is built by hand rather than through JsonWriter: the record name and field
    // labels frame the values.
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
    // Elements are joined with ", " and nothing comes before the first; the rows overload below
    // joins the same way.
    for (std::size_t i = 0; i < r.actions.size(); ++i) {
        if (i) out += ", ";
        out += debug_text(r.actions[i]);
    }
    // equity is always printed, even though reading treats it as optional, so an absent one shows
    // the record's default.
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
