#include "app/handler.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <new>
#include <optional>

#include <fmt/format.h>

#include "app/bundle_store.h"
#include "app/equity_command.h"
#include "app/external_solver.h"
#include "app/flop_commands.h"
#include "app/handler_lanes.h"
#include "app/handler_river.h"
#include "app/json_args.h"
#include "app/json_parse.h"
#include "app/json_writer.h"
#include "app/records_json.h"
#include "app/retained_solves.h"
#include "app/situations.h"
#include "app/solve_checks.h"
#include "app/solve_jobs.h"
#include "app/turn_commands.h"
#include "common/memory_info.h"
#include "common/solve_control.h"
#include "common/text.h"

namespace tevlo {
namespace {

CommandReply answer(std::string json) { return {true, std::move(json)}; }
CommandReply refuse(std::string text) { return {false, std::move(text)}; }

constexpr const char* kNull = "null";

constexpr std::string_view kStoresHoldAnother =
    "Not saved: the flop's later streets held now are not this situation's (another solve or load has replaced them)";

// A text quoted as a JSON string grows by its escapes (a saved document
// holds its bundles' text quoted once already); taken as twice its size.
constexpr std::uint64_t kQuotedBytesPerByte = 2;

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// Weighs work that takes `bytes` more (a save or an export) against the
// memory available less what a solve that is starting will still take, so
// that it never takes the room that solve was admitted on. The refusal
// gives both figures; nothing when it fits or the memory is unknown.
std::optional<std::string> refusal_beside_solve(std::string_view what, std::uint64_t bytes) {
    const std::optional<std::uint64_t> available = available_memory_bytes_for_documents();
    if (!available) return std::nullopt;
    const std::uint64_t solve = background_solve_memory_bytes();
    const std::uint64_t room = *available > solve ? *available - solve : 0;
    if (bytes <= room) return std::nullopt;
    std::string text = fmt::format("{} did not fit in memory: it needs about {:.1f} MiB but only {:.1f} MiB are available",
                                   what, mib(bytes), mib(room));
    if (solve > 0) text += fmt::format(" beside the {:.1f} MiB kept for the solve that is starting", mib(solve));
    return text;
}

std::string json_string_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4 + 2);
    append_json_string(out, text);
    return out;
}

// A command body: its name (as the argument texts quote it), its decoded
// argument object and the invoking window.
using Body = CommandReply (*)(std::string_view name, const JsonValue& args, const EventSink& window);

// A body whose reply takes the form the transport takes (a long reply may
// then be written as it is sent).
using FormBody = CommandReply (*)(std::string_view name, const JsonValue& args, ReplyForm form);

// A river solve's body: waiting its turn on the main lane, it holds the cancel
// ticket taken when it came in, so that a cancel given meanwhile reaches it.
using SolveBody = CommandReply (*)(std::string_view name, const JsonValue& args, std::uint64_t ticket);

// Now: answered on the caller's thread at once, for commands that only read or
// raise flags (progress and cancel must get through while a river solve holds
// the main lane).
enum class Lane : unsigned char { Main, Pool, Now };

struct Command {
    std::string_view name;
    Lane lane;
    Body body;
    SolveBody solve = nullptr;  // in place of `body`
    FormBody formed = nullptr;  // in place of `body`
};

// ---- river solve -------------------------------------------------------------

CommandReply solve(std::string_view name, const JsonValue& args, std::uint64_t ticket) {
    return river_solve_command(name, args, true, ticket);
}

CommandReply get_strategy_results(std::string_view name, const JsonValue& args, std::uint64_t ticket) {
    return river_solve_command(name, args, false, ticket);
}

// ---- progress, cancel, status --------------------------------------------

CommandReply cancel_solve(std::string_view, const JsonValue&, const EventSink&) {
    request_cancel();
    return answer(kNull);
}

CommandReply get_solver_progress(std::string_view, const JsonValue&, const EventSink&) {
    const std::uint64_t current = solver_progress_current.load();
    const std::uint64_t total = solver_progress_total.load();
    return answer(fmt::format("[{},{}]", current, total));
}

// The running (or last) discounted solve's target and last check, or null.
CommandReply get_solve_convergence(std::string_view, const JsonValue&, const EventSink&) {
    if (!solver_convergence_active.load()) return answer("null");
    JsonWriter w;
    json_begin_object(w);
    json_key(w, "method");
    json_string(w, "discounted");
    json_key(w, "target_exploitability");
    json_double(w, solver_convergence_target.load());
    json_key(w, "exploitability_pct");
    json_double(w, solver_convergence_pct.load());  // null before the first check
    json_key(w, "checked_at");
    json_uint(w, solver_convergence_checked_at.load());
    json_end_object(w);
    return answer(std::move(w.out));
}

CommandReply get_flop_solve_status(std::string_view, const JsonValue&, const EventSink&) {
    return answer(solve_status_reply(flop_result_slot(), flop_solve_running));
}

CommandReply get_turn_solve_status(std::string_view, const JsonValue&, const EventSink&) {
    return answer(solve_status_reply(turn_result_slot(), turn_solve_running));
}

// ---- saved situations ------------------------------------------------------

CommandReply situation_reply(const SituationOutcome& o, std::string json) {
    return o.ok ? answer(std::move(json)) : refuse(o.error);
}

// With "flopBundlesFromStores": true the document ends with
// "flopBundles":null, and the bundle stores' export is written in its place:
// the page need not carry that text both ways. With "flopBundlesId" too, only
// while the stores hold that fill: a situation never takes another result's
// later streets. The export is written into the file as it is produced, a
// river bundle at a time, so the save takes little beside the page's text
// and the stores. That form is answered {"fileTextLength": the length of the
// text written}, which only the back end knows; the plain form answers null.
CommandReply save_situation_cmd(std::string_view name, const JsonValue& args, const EventSink&) {
    auto id = read_string_arg(args, name, "id");
    if (!id.ok()) return refuse(id.error);
    auto payload = read_string_ref_arg(args, name, "payload");
    if (!payload.ok()) return refuse(payload.error);
    const std::string& text = **payload.value;
    auto from_stores = read_optional_arg<bool>(args, name, "flopBundlesFromStores", read_bool);
    if (!from_stores.ok()) return refuse(from_stores.error);
    auto of_fill = read_optional_string_arg(args, name, "flopBundlesId");
    if (!of_fill.ok()) return refuse(of_fill.error);
    if (!from_stores.value->value_or(false))
        return situation_reply(save_situation(situation_folders(), *id.value, text), kNull);

    if (auto why = flop_bundles_save_refusal(*id.value, text)) return refuse(std::move(*why));
    std::optional<FlopBundlesExport> bundles = take_flop_bundles_export(*of_fill.value);
    if (!bundles) return refuse(std::string(kStoresHoldAnother));
    std::uint64_t written = 0;
    SituationOutcome saved;
    try {
        if (auto why =
                refusal_beside_solve("Not saved: the situation with its later streets", bundles->writing_bytes())) {
            bundles.reset();
            return_freed_memory();
            return refuse(std::move(*why));
        }
        saved = save_situation_with_flop_bundles(
            situation_folders(), *id.value, text, [&](const PutPiece& put) { return bundles->write_quoted(put); },
            &written);
    } catch (const FlopBundlesLetGo& let_go) {
        // The saved file stays as it was.
        bundles.reset();
        return_freed_memory();
        return refuse(fmt::format("Not saved: {}", let_go.what()));
    }
    // What writing it took, back to the system (under a limit, room again).
    bundles.reset();
    return_freed_memory();
    return situation_reply(saved, fmt::format("{{\"fileTextLength\":{}}}", written));
}

// With "holdFlopBundles": true a document that ends with its flop bundles is
// answered without them, as {"document": text, "flopBundlesHeld": a name, or
// null when it carries none there, "fileTextLength": the length of the whole
// file's text}: the back end holds their text until the page, having found
// the document usable, imports it by that name (`import_held_flop_bundles`)
// or lets it go (`release_held_flop_bundles`). So a big file is read once, and
// a load that fails changes no store.
CommandReply load_situation_cmd(std::string_view name, const JsonValue& args, const EventSink&) {
    auto id = read_string_arg(args, name, "id");
    if (!id.ok()) return refuse(id.error);
    auto hold = read_optional_arg<bool>(args, name, "holdFlopBundles", read_bool);
    if (!hold.ok()) return refuse(hold.error);
    SituationOutcome o = load_situation(situation_folders(), *id.value);
    if (!o.ok) return refuse(o.error);
    // The reply quotes the text.
    if (auto why = memory_shortfall("Failed to read: the situation", kQuotedBytesPerByte * o.text.size()))
        return refuse(std::move(*why));
    if (!hold.value->value_or(false)) return answer(json_string_text(o.text));
    const std::uint64_t file_length = utf16_length(o.text);
    std::optional<TakenFlopBundles> taken = take_flop_bundles(o.text);
    std::string out = "{\"document\":";
    append_json_string(out, taken ? taken->document : o.text);
    out += ",\"flopBundlesHeld\":";
    if (taken) {
        std::string().swap(o.text);
        append_json_string(out, hold_flop_bundles(std::move(taken->bundles)));
    } else {
        out += kNull;
    }
    out += fmt::format(",\"fileTextLength\":{}}}", file_length);
    return answer(std::move(out));
}

// {"flopBundlesId": the name of the stores' fill the import made}; a held
// text that does not import whole changes no store and names no fill.
CommandReply import_held_flop_bundles_cmd(std::string_view name, const JsonValue& args, const EventSink&) {
    auto held = read_string_arg(args, name, "held");
    if (!held.ok()) return refuse(held.error);
    std::string fill;
    if (auto error = import_held_flop_bundles(*held.value, &fill)) return refuse(std::move(*error));
    std::string out = "{\"flopBundlesId\":";
    append_json_string(out, fill);
    out += '}';
    return answer(std::move(out));
}

CommandReply release_held_flop_bundles_cmd(std::string_view name, const JsonValue& args, const EventSink&) {
    auto held = read_string_arg(args, name, "held");
    if (!held.ok()) return refuse(held.error);
    release_held_flop_bundles(*held.value);
    return answer(kNull);
}

CommandReply delete_situation_cmd(std::string_view name, const JsonValue& args, const EventSink&) {
    auto id = read_string_arg(args, name, "id");
    if (!id.ok()) return refuse(id.error);
    return situation_reply(delete_situation(situation_folders(), *id.value), kNull);
}

CommandReply list_saved_situations_cmd(std::string_view, const JsonValue&, const EventSink&) {
    const SituationOutcome o = list_saved_situations(situation_folders());
    return o.ok ? answer(situation_list_json(o.entries)) : refuse(o.error);
}

// ---- flop bundle stores ----------------------------------------------------

template <class T>
CommandReply record_or_null(const std::optional<T>& record) {
    return answer(record ? to_json_text(*record, FloatForm::Widened) : kNull);
}

// What the allocator maps beyond a block of many MiB (measured: up to 7 MiB).
constexpr std::uint64_t kLargeBlockSlack = std::uint64_t{8} << 20;

// What a whole export reply takes while it is made: the reply, made in one
// allocation of its length, beside the piece it is written from; then the
// window's script that carries it to the page, which escapes each quote and
// backslash of the reply once more (made in one allocation too, while the
// reply is held).
std::uint64_t whole_export_bytes(const FlopBundlesExport& e) {
    const FlopBundlesExport::Figures f = e.figures();
    const std::uint64_t script = f.quoted_length + f.quoted_specials + 64 + kLargeBlockSlack;
    return f.quoted_length + kLargeBlockSlack + std::max(e.writing_bytes(), script);
}

// Streamed, the reply is written as the transport sends it, and takes a few
// bundles' text; whole, it is weighed as above. Either way it is weighed
// before anything is written.
CommandReply export_flop_bundles_cmd(std::string_view, const JsonValue&, ReplyForm form) {
    std::optional<FlopBundlesExport> e = take_flop_bundles_export();
    const std::uint64_t bytes = form == ReplyForm::Streamed ? e->writing_bytes() : whole_export_bytes(*e);
    if (auto why = refusal_beside_solve("The export of the flop bundles", bytes)) {
        e.reset();
        return_freed_memory();
        return refuse(std::move(*why));
    }
    if (form == ReplyForm::Whole) return answer(e->whole_reply());
    CommandReply r = answer({});
    r.stream = [e = std::move(*e)](const PutPiece& put) { return e.write_quoted(put); };
    return r;
}

CommandReply import_flop_bundles_cmd(std::string_view name, const JsonValue& args, const EventSink&) {
    auto data = read_string_arg(args, name, "data");
    if (!data.ok()) return refuse(data.error);
    if (auto error = import_flop_bundles(*data.value)) return refuse(*error);
    return answer(kNull);
}

CommandReply get_flop_path_bundle_cmd(std::string_view name, const JsonValue& args, const EventSink&) {
    auto index = read_index_arg(args, name, "pathIndex");
    if (!index.ok()) return refuse(index.error);
    return record_or_null(get_flop_path_bundle(*index.value));
}

CommandReply get_flop_river_bundle_cmd(std::string_view name, const JsonValue& args, const EventSink&) {
    auto keys = read_string_list_arg(args, name, "pathKeys");
    if (!keys.ok()) return refuse(keys.error);
    auto card = read_string_arg(args, name, "turnCard");
    if (!card.ok()) return refuse(card.error);
    return record_or_null(get_flop_river_bundle(*keys.value, *card.value));
}

CommandReply get_flop_river_bundles_cmd(std::string_view, const JsonValue&, const EventSink&) {
    return answer(to_json_text(get_flop_river_bundles(), FloatForm::Widened));
}

// ---- equity, external solver -----------------------------------------------

CommandReply compute_range_equity_cmd(std::string_view name, const JsonValue& args, const EventSink&) {
    auto input = read_arg<RangeEquityInput>(args, name, "input", read_range_equity_input);
    if (!input.ok()) return refuse(input.error);
    if (auto why = check_range_equity_input(*input.value)) return refuse(std::move(*why));
    return answer(range_equity_output_json(calculate_range_equity(*input.value)));
}

CommandReply run_river_solver_exe_cmd(std::string_view, const JsonValue&, const EventSink&) {
    std::string problem;
    const auto program = river_solver_location(&problem);
    if (program.empty()) return refuse("failed to run solver: " + problem);
    const ExternalSolverOutcome o = run_river_solver_exe(program);
    return o.ok ? answer(external_solver_result_json(o.result)) : refuse(o.error);
}

// ---- dispatch ----------------------------------------------------------------

constexpr std::array kCommands{
    Command{"solve", Lane::Main, nullptr, solve},
    Command{"get_strategy_results", Lane::Main, nullptr, get_strategy_results},
    Command{"cancel_solve", Lane::Now, cancel_solve},
    Command{"get_flop_solve_status", Lane::Main, get_flop_solve_status},
    Command{"get_turn_solve_status", Lane::Main, get_turn_solve_status},
    Command{"get_solver_progress", Lane::Now, get_solver_progress},
    Command{"get_solve_convergence", Lane::Now, get_solve_convergence},
    Command{"save_situation", Lane::Main, save_situation_cmd},
    Command{"load_situation", Lane::Main, load_situation_cmd},
    Command{"delete_situation", Lane::Main, delete_situation_cmd},
    Command{"list_saved_situations", Lane::Main, list_saved_situations_cmd},
    Command{"export_flop_bundles", Lane::Main, nullptr, nullptr, export_flop_bundles_cmd},
    Command{"import_flop_bundles", Lane::Main, import_flop_bundles_cmd},
    Command{"import_held_flop_bundles", Lane::Main, import_held_flop_bundles_cmd},
    Command{"release_held_flop_bundles", Lane::Main, release_held_flop_bundles_cmd},
    Command{"get_flop_path_bundle", Lane::Main, get_flop_path_bundle_cmd},
    Command{"get_flop_river_bundle", Lane::Main, get_flop_river_bundle_cmd},
    Command{"get_flop_river_bundles", Lane::Main, get_flop_river_bundles_cmd},
    Command{"compute_range_equity", Lane::Pool, compute_range_equity_cmd},
    Command{"solve_flop", Lane::Main, solve_flop_command},
    Command{"get_local_node_ev", Lane::Pool, get_local_node_ev_command},
    Command{"get_flop_river_card_bundle", Lane::Pool, get_flop_river_card_bundle_command},
    Command{"run_river_solver_exe", Lane::Main, run_river_solver_exe_cmd},
    Command{"solve_turn", Lane::Main, solve_turn_command},
    Command{"get_turn_river_bundle", Lane::Pool, get_turn_river_bundle_command},
    Command{"get_local_node_ev_turn", Lane::Pool, get_local_node_ev_turn_command},
    Command{"get_retained_solves", Lane::Now, get_retained_solves_command},
};

const Command* find_command(const std::string& name) {
    for (const Command& c : kCommands) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

// Arguments from this size on (saved situations, bundle documents) are
// weighed against the available memory before they are parsed: their
// strings take as much again, and up to twice that while they grow.
constexpr std::size_t kLargeArguments = std::size_t{1} << 20;
constexpr std::uint64_t kParsedArgumentsPerByte = 2;

std::optional<std::string> large_arguments_refusal(std::string_view command, std::size_t bytes) {
    if (bytes < kLargeArguments) return std::nullopt;
    return memory_shortfall(fmt::format("command `{}`", command), kParsedArgumentsPerByte * bytes);
}

// Decodes the argument text and runs the body; every failure, thrown ones
// included, becomes the command's error text, but for running out of memory,
// which goes on to the command's prepared answer.
CommandReply run_command(const Command& c, const std::string& args_json, const EventSink& window,
                         std::uint64_t ticket, ReplyForm form) {
    try {
        if (auto why = large_arguments_refusal(c.name, args_json.size())) return refuse(std::move(*why));
        const JsonResult<JsonValue> args = parse_json_arguments(args_json);
        if (!args.ok()) return refuse(fmt::format("invalid arguments for command `{}`: {}", c.name, args.error));
        if (c.solve) return c.solve(c.name, *args.value, ticket);
        if (c.formed) return c.formed(c.name, *args.value, form);
        return c.body(c.name, *args.value, window);
    } catch (const std::bad_alloc&) {
        // What the command took is freed by now: back to the system, so that
        // the room under an address-space limit is what it was.
        return_freed_memory();
        throw;
    } catch (const std::exception& e) {
        return refuse(fmt::format("command `{}` failed: {}", c.name, e.what()));
    } catch (...) {
        return refuse(fmt::format("command `{}` failed", c.name));
    }
}

// A command's one answer. Its out-of-memory text is made before the command
// runs, so that answering with it takes no memory: whatever ends the command
// (its reply, an exception, a lane that could not take or run it), the caller
// is answered exactly once, at the latest when the last hold on this ends.
class PendingReply {
public:
    PendingReply(ReplyFn reply, std::string_view command)
        : out_of_memory_{false, fmt::format("command `{}` ran out of memory; free some memory and try again",
                                            command)},
          reply_(std::move(reply)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() { deliver(std::nullopt); }

    // The first call answers; a reply the transport could not take is
    // followed by the prepared one.
    void answer(CommandReply r) noexcept { deliver(std::move(r)); }

private:
    void deliver(std::optional<CommandReply> r) noexcept {
        if (!reply_) return;
        const ReplyFn reply = std::move(reply_);
        reply_ = nullptr;
        if (r) {
            try {
                reply(std::move(*r));
                return;
            } catch (...) {
            }
        }
        try {
            reply(std::move(out_of_memory_));
        } catch (...) {
            // A transport that cannot deliver has nobody left to tell.
        }
    }

    CommandReply out_of_memory_;
    ReplyFn reply_;
};

}  // namespace

void handle_command(const std::string& name, std::string args_json, const EventSink& window, ReplyFn reply,
                    ReplyForm form) {
    const Command* command = find_command(name);
    if (!command) {
        CommandReply unknown = refuse(fmt::format("command {} not found", name));
        try {
            reply(std::move(unknown));
        } catch (...) {
        }
        return;
    }
    if (command->lane == Lane::Now) {
        PendingReply pending(std::move(reply), command->name);
        try {
            pending.answer(run_command(*command, args_json, window, 0, form));
        } catch (...) {
            // Answered as `pending` ends.
        }
        return;
    }
    const std::uint64_t ticket = command->solve ? solve_ticket() : 0;
    auto pending = std::make_shared<PendingReply>(std::move(reply), command->name);
    try {
        // The task holds the only hold: a task the lane drops answers too.
        LaneTask task = [pending = std::move(pending), command, args_json = std::move(args_json), window, ticket,
                         form] { pending->answer(run_command(*command, args_json, window, ticket, form)); };
        if (command->lane == Lane::Pool) {
            run_on_blocking_pool(std::move(task));
        } else {
            run_on_main_lane(std::move(task));
        }
    } catch (...) {
        // Answered as the task (or `pending`) was dropped.
    }
}

}  // namespace tevlo
