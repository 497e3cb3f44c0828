/*
 * Gives each retained solve state an identity made of a per-process random number and its slot's
 * generation. It also remembers the identity last released for each street, and answers
 * get_retained_solves with all of these as one JSON object. The process number is drawn once and
 * shared by every identity and by the reply's run field, so identities from different runs differ
 * in their prefix.
 */
#include "app/retained_solves.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "app/bundle_store.h"
#include "app/json_writer.h"
#include "flop/results/flop_solve_state.h"
#include "turn/retained_turn_solve.h"

namespace tevlo {
namespace {

std::uint64_t draw_process_number() {
    std::uint64_t n = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
        std::random_device device;
        // Two 32-bit draws fill the upper and lower halves of the 64 random bits mixed into the
        // clock count; std::random_device may throw when no source is available.
        n ^= (std::uint64_t{device()} << 32) ^ device();
    } catch (...) {
        // Without a random device the clock alone tells runs apart.
    }
    return n;
}

std::uint64_t process_number() {
    // A function-local static is initialized once, even when the first calls are concurrent, so
    // every identity in a run shares one number.
    static const std::uint64_t n = draw_process_number();
    return n;
}

void write_identity(JsonWriter& w, const std::optional<std::string>& id) {
    if (id)
        json_string(w, *id);
    else
        json_null(w);
}

// The identity of the last kept result of a street let go for room, in a
// buffer of its own: noting it allocates nothing. An identity is 16 hex
// digits, "-", a tag letter and a number, well inside the buffer.
struct ReleasedIdentity {
    std::mutex mutex;
    std::array<char, 64> text{};
    std::size_t size = 0;

    void note(std::string_view id) {
        std::lock_guard lock(mutex);
        // An identity longer than the 64-byte buffer is cut to fit. A size of 0 means nothing has
        // been noted, so noting an empty identity clears the entry.
        size = std::min(id.size(), text.size());
        std::copy_n(id.data(), size, text.data());
    }
    std::optional<std::string> read() {
        std::lock_guard lock(mutex);
        if (size == 0) return std::nullopt;
        return std::string(text.data(), size);
    }
};

ReleasedIdentity& released_flop() {
    static ReleasedIdentity r;
    return r;
}

ReleasedIdentity& released_turn() {
    static ReleasedIdentity r;
    return r;
}

}  // namespace

// Any street other than "turn" is recorded as the flop's.
void note_kept_result_released(std::string_view street, std::string_view identity) {
    (street == "turn" ? released_turn() : released_flop()).note(identity);
}

std::uint64_t retained_flop_generation() { return retained_flop_solve().generation.load(); }
std::uint64_t retained_turn_generation() { return retained_turn_solve().generation.load(); }

std::optional<std::string> retained_solve_identity(std::uint64_t generation) {
    if (generation == 0) return std::nullopt;
    // The empty tag gives solve identities such as "000000000000001f-7" for process number 0x1f
    // and generation 7.
    return process_identity("", generation);
}

std::string process_identity(std::string_view tag, std::uint64_t n) {
    return fmt::format("{:016x}-{}{}", process_number(), tag, n);
}

std::optional<std::string> identity_left_by(std::uint64_t before, std::uint64_t after) {
    // An unchanged generation means the solve left the prior state in place. Otherwise the new
    // generation is named, which yields none when it is 0.
    if (after == before) return std::nullopt;
    return retained_solve_identity(after);
}

CommandReply get_retained_solves_command(std::string_view, const JsonValue&, const EventSink&) {
    // The name and arguments are ignored. The reply is written straight as text, and its run field
    // repeats the 16-digit prefix of every identity.
    JsonWriter w;
    json_begin_object(w);
    json_key(w, "flop");
    write_identity(w, kept_retained_identity(retained_flop_solve()));
    json_key(w, "turn");
    write_identity(w, kept_retained_identity(retained_turn_solve()));
    const FlopBundleStoreIdentity stores = flop_bundle_store_identity();
    json_key(w, "flop_bundles");
    write_identity(w, stores.identity);
    json_key(w, "flop_bundle_fills");
    json_uint(w, stores.fills);
    json_key(w, "released");
    json_begin_object(w);
    json_key(w, "flop");
    write_identity(w, released_flop().read());
    json_key(w, "turn");
    write_identity(w, released_turn().read());
    json_end_object(w);
    json_key(w, "run");
    json_string(w, fmt::format("{:016x}", process_number()));
    json_end_object(w);
    return {true, std::move(w.out)};
}

}  // namespace tevlo
