// JSON forms of the result records: written on either number path, and the
// bundle records read back from an imported flop bundle document.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/json_read.h"
#include "app/json_writer.h"
#include "common/records.h"

namespace tevlo {

// Each record is one object with all its fields in declaration order, a list
// one array; single-precision numbers in the writer's number form.
void write_json(JsonWriter& w, const std::string& text);
void write_json(JsonWriter& w, float number);
void write_json(JsonWriter& w, const ActionResult& r);
void write_json(JsonWriter& w, const ComboResult& r);
void write_json(JsonWriter& w, const TurnNodeStrategy& r);
void write_json(JsonWriter& w, const RiverBundle& r);
void write_json(JsonWriter& w, const TurnPathBundle& r);
void write_json(JsonWriter& w, const SolveOutput& r);
void write_json(JsonWriter& w, const SolveTurnOutput& r);

template <class T>
void write_json(JsonWriter& w, const std::vector<T>& items) {
    json_begin_array(w);
    for (const T& item : items) write_json(w, item);
    json_end_array(w);
}

// Compact text of a record or list. FloatForm::Widened gives the command-reply
// form, FloatForm::Shortest the event-payload and console form.
template <class T>
std::string to_json_text(const T& value, FloatForm form) {
    JsonWriter w;
    w.floats = form;
    write_json(w, value);
    return std::move(w.out);
}

// Reading back. `equity` of a ComboResult defaults to 0 when absent; every
// other field is required.
ReadError read_action_result(const JsonValue& v, ActionResult& out);
ReadError read_combo_result(const JsonValue& v, ComboResult& out);
ReadError read_turn_node_strategy(const JsonValue& v, TurnNodeStrategy& out);
ReadError read_river_bundle(const JsonValue& v, RiverBundle& out);
ReadError read_turn_path_bundle(const JsonValue& v, TurnPathBundle& out);
// Whole lists: the first failing element ends the read with its error.
ReadError read_river_bundle_list(const JsonValue& v, std::vector<RiverBundle>& out);
ReadError read_turn_path_bundle_list(const JsonValue& v, std::vector<TurnPathBundle>& out);

// The same lists scanned straight from text (json_scan.h): false when the
// scan gives up, and the text is then read again with the readers above.
bool scan_river_bundle_list(JsonScan& s, std::vector<RiverBundle>& out);
bool scan_turn_path_bundle_list(JsonScan& s, std::vector<TurnPathBundle>& out);

// Console form of strategy rows, as the river command prints its first rows:
// [ComboResult { combo: "AsKs", actions: [ActionResult { action: "check",
// frequency: 0.5, ev: 1.0 }], equity: 0.0 }]
std::string debug_text(const ActionResult& r);
std::string debug_text(const ComboResult& r);
std::string debug_text(const std::vector<ComboResult>& rows);

}  // namespace tevlo
