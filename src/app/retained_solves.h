// Which solve each retained flop and turn state comes from. A state's
// identity is a number drawn once per process joined to its slot's
// generation, so no two solves share one, not even across restarts. A
// background solve's status names the identity of the state it left behind;
// `get_retained_solves` names the identities retained now, and that of the
// flop bundle stores' contents, so the page reads deeper streets of a result
// only from the solve (or the loaded situation) that produced it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/handler.h"
#include "app/json_value.h"

namespace tevlo {

std::uint64_t retained_flop_generation();
std::uint64_t retained_turn_generation();

// The identity of a slot's state at this generation; none for 0 (no state).
std::optional<std::string> retained_solve_identity(std::uint64_t generation);

// An identity of this process's n-th thing of a kind `tag` (a letter that
// solve identities never carry), unique across restarts like theirs.
std::string process_identity(std::string_view tag, std::uint64_t n);

// The identity of the state a slot keeps now; none when it keeps nothing (a
// state let go of before its replacement is in place is kept no more).
template <typename Slot>
std::optional<std::string> kept_retained_identity(const Slot& slot) {
    return slot.bytes.load() > 0 ? retained_solve_identity(slot.generation.load()) : std::nullopt;
}

// The identity of the state a solve left when the generation moved on while
// it ran; none when the solve left the previous state in place.
std::optional<std::string> identity_left_by(std::uint64_t before, std::uint64_t after);

// Notes that the kept result of `street` ("flop" or "turn") with this
// identity was let go to make room for a solve. Allocates nothing, so it can
// be called where memory is short.
void note_kept_result_released(std::string_view street, std::string_view identity);

// {"flop": identity or null, "turn": identity or null, "flop_bundles": the
// identity of what the flop bundle stores hold, or null, "flop_bundle_fills":
// how many times they have been filled, "released": {"flop": identity or
// null, "turn": identity or null} (the last kept result of each street let go
// to make room for a solve in this run), "run": the text every identity of
// this run begins with, before its "-"}. A page tells from these whether the
// result it shows was let go for room, replaced by another solve, or belongs
// to an earlier run of the program. Takes no arguments.
CommandReply get_retained_solves_command(std::string_view name, const JsonValue& args, const EventSink& window);

}  // namespace tevlo
