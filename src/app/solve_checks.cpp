/*
 * Checks each solve request before it runs and decides whether, and on what tables, it fits in
 * memory. The check_*_input functions validate and normalize the input in place (card texts
 * rewritten to canonical form, ranges and weights matched to the board, at least one playable
 * deal, a bound on the solver's sums). estimate_and_refuse then estimates the memory, picks a
 * placement with place_solve, prints the estimate and placement, and refuses when nothing fits.
 * The refuse_*_solve entry points run the street's check first and only then the estimate, because
 * the estimate and board_cards rely on card texts already checked and normalized.
 */
#include "app/solve_checks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "app/bundle_store.h"
#include "app/json_read.h"
#include "app/solve_jobs.h"
#include "common/console.h"
#include "common/format.h"
#include "common/memory_info.h"
#include "common/text.h"
#include "flop/discounted_run/discounted_loop.h"
#include "flop/solve/flop_solve.h"
#include "flop/results/flop_solve_state.h"
#include "poker/hand_parse.h"
#include "river/river_solve.h"
#include "turn/retained_turn_solve.h"

namespace tevlo {
namespace {

// The turn solver's iteration count when the input gives none.
constexpr std::uint64_t kDefaultTurnIterations = 500;

// The flop solve keeps its progress total in 32 bits: a larger count would
// show as its low bits, the progress running past its total. The river and
// turn counters hold any count the input can give.
constexpr std::uint64_t kFlopProgressMost = std::numeric_limits<std::uint32_t>::max();

// Beyond this the single-precision regret sums may overflow: the largest
// amount in play, times the squared largest weight, the combos and the
// iterations, all of which scale what one sum can gather.
constexpr double kLargestSum = 1e30;

// A card's id is rank index * 4 + suit index, giving 0..51; for example "Ah" is rank 12, suit 2,
// so id 50, and "2c" is 0.
constexpr std::string_view kRanks = "23456789TJQKA";
constexpr std::string_view kSuits = "cdhs";

// The id of a card text (trimmed; rank in upper case, suit in either case,
// nothing more), or -1.
int card_id_of(std::string_view text) {
    const std::string_view t = trim_white_space(text);
    if (t.size() != 2) return -1;
    const std::size_t rank = kRanks.find(t[0]);
    // Only the suit is folded to lower case; the rank must match kRanks as written, so "KH" reads
    // as Kh but "kh" gives -1.
    const char lower = t[1] >= 'A' && t[1] <= 'Z' ? static_cast<char>(t[1] - 'A' + 'a') : t[1];
    const std::size_t suit = kSuits.find(lower);
    if (rank == std::string_view::npos || suit == std::string_view::npos) return -1;
    return static_cast<int>(rank * 4 + suit);
}

// Inverse of card_id_of; `id` must be in 0..51, as kRanks and kSuits are indexed without a check.
std::string card_text(int id) { return {kRanks[id / 4], kSuits[id % 4]}; }

// Reads `cards` into plain texts, refusing unparsable and repeated ones and
// those of the `board` mask; adds them to `taken`.
std::optional<std::string> read_cards(std::string_view name, std::vector<std::string>& cards, std::uint64_t& taken,
                                      std::uint64_t board = 0) {
    // Every card is checked before any is rewritten, so on a refusal `cards` is left as given,
    // though `taken` may already hold the bits of the cards before the failing one.
    for (std::size_t k = 0; k < cards.size(); ++k) {
        const int id = card_id_of(cards[k]);
        if (id < 0) return fmt::format("invalid {} card at index {}: {}", name, k, debug_quoted_short(cards[k]));
        const std::uint64_t bit = std::uint64_t{1} << id;
        // The board mask is tested before `taken`, so a card that is both on the board and
        // repeated is reported as a board card.
        if (board & bit) return fmt::format("{} card {} is a board card", name, debug_quoted_short(cards[k]));
        if (taken & bit) return fmt::format("{} card {} appears twice", name, debug_quoted_short(cards[k]));
        taken |= bit;
    }
    // Rewrites each card to its canonical two-character text, e.g. " kH " fails but " KH " becomes
    // "Kh"; later calls to card_id_of on these texts can rely on them being valid.
    for (std::string& c : cards) c = card_text(card_id_of(c));
    return std::nullopt;
}

std::optional<std::string> check_board(std::string_view street, std::size_t count, std::vector<std::string>& board,
                                       std::uint64_t& taken) {
    // The card count is checked before the cards, so a wrong count is reported even when the cards
    // are also unreadable.
    if (board.size() != count)
        return fmt::format("a {} solve needs {} board cards, got {}", street, count, board.size());
    return read_cards("board", board, taken);
}

std::optional<std::string> check_amounts(double pot, double stack) {
    // The pot must be strictly positive, while a stack of 0 (all-in) passes.
    if (!std::isfinite(pot) || pot <= 0.0)
        return fmt::format("pot must be a positive, finite number of chips, got {}", fmt_f64_debug(pot));
    if (!std::isfinite(stack) || stack < 0.0)
        return fmt::format("stack must be a finite number of chips, 0 or more, got {}", fmt_f64_debug(stack));
    return std::nullopt;
}

std::optional<std::string> check_sizes(std::string_view name, const std::vector<double>& sizes) {
    for (double x : sizes) {
        if (!std::isfinite(x) || x <= 0.0)
            return fmt::format("{} holds {}; a bet size must be a positive, finite fraction of the pot", name,
                               fmt_f64_debug(x));
    }
    return std::nullopt;
}

// `most`: the largest count the street's progress counter holds.
std::optional<std::string> check_iterations(std::string_view street, std::optional<std::uint64_t> iterations,
                                            std::uint64_t most = std::numeric_limits<std::uint64_t>::max()) {
    // An absent count passes here; iterations_of supplies the default later.
    if (iterations && *iterations == 0) return std::string("iterations must be at least 1");
    if (iterations && *iterations > most)
        return fmt::format("iterations must be at most {} for a {} solve, got {}", most, street, *iterations);
    return std::nullopt;
}

// A target and a storage belong to the discounted method; a target must be a
// share of the pot above 0.
std::optional<std::string> check_method(SolveMethod method, std::optional<double> target,
                                        std::optional<SolveStorage> storage) {
    // Storage is tested before the target, so a non-discounted request naming both gets the
    // storage message.
    if (storage && method != SolveMethod::Discounted)
        return std::string("`storage` is for the \"discounted\" method only; give `method`: \"discounted\" or leave the storage out");
    if (!target) return std::nullopt;
    if (method != SolveMethod::Discounted)
        return std::string("`target_exploitability` is for the \"discounted\" method only; give `method`: \"discounted\" or leave the target out");
    // The negated comparison refuses NaN as well as 0 and negatives.
    if (!std::isfinite(*target) || !(*target > 0.0))
        return fmt::format("`target_exploitability` must be a number above 0 (percent of the pot), got {}",
                           fmt_f64_debug(*target));
    return std::nullopt;
}

BoardCards board_cards(const std::vector<std::string>& board) {
    BoardCards b;
    // Meant to run after read_cards has validated the board, so card_id_of never yields -1 here;
    // cards beyond the slot count are dropped.
    for (std::size_t i = 0; i < board.size() && i < b.slots.size(); ++i)
        b.slots[i] = static_cast<std::uint8_t>(card_id_of(board[i]));
    return b;
}

// One player's range: combos left on the board, and its weights.
struct Side {
    const char* range_name;
    const std::vector<std::string>& range;
    const char* weights_name;
    const std::vector<double>& weights;  // empty: every weight 1
};

// The masks of the combos a deal may hold: those left on the board whose
// weight is above 0.
std::optional<std::string> check_side(const Side& s, const BoardCards& board, std::size_t& combos,
                                      std::vector<std::uint64_t>& live, double& largest_weight) {
    // Weights are matched against the combos that can be dealt on this board, not against the raw
    // range entries.
    const std::vector<Combo> dealt = dealt_combos(s.range, board);
    combos = dealt.size();
    if (combos == 0)
        return fmt::format("{} holds no combo that can be dealt on this board (each entry must be a hand such as "
                           "AsKd without a board card)",
                           s.range_name);
    const bool weighted = !s.weights.empty();
    if (weighted && s.weights.size() != combos)
        return fmt::format("{} holds {} weights but {} has {} combos on this board; give one weight per combo",
                           s.weights_name, s.weights.size(), s.range_name, combos);
    if (weighted) {
        for (double w : s.weights) {
            if (!std::isfinite(w) || w < 0.0)
                return fmt::format("{} holds {}; a weight must be a finite number, 0 or more", s.weights_name,
                                   fmt_f64_debug(w));
            // `largest_weight` is shared across both sides by check_spot and starts at 1.0 there,
            // so it ends as the larger of 1 and every weight given.
            largest_weight = std::max(largest_weight, w);
        }
    }
    live.clear();
    for (std::size_t i = 0; i < combos; ++i)
        if (!weighted || s.weights[i] > 0.0) live.push_back(combo_mask(dealt[i]));
    if (live.empty())
        return fmt::format("{} gives every {} combo a weight of 0; at least one needs a weight above 0",
                           s.weights_name, s.range_name);
    return std::nullopt;
}

// Lists the cards of a mask in ascending id, comma-separated; a mask with bits 0 and 50 gives "2c,
// Ah".
std::string cards_text(std::uint64_t mask) {
    std::vector<std::string> names;
    for (int id = 0; id < 52; ++id)
        if (mask & (std::uint64_t{1} << id)) names.push_back(card_text(id));
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// True when a hero combo and a villain combo share no card and, when
// `rivers` is not 0, leave one of its cards to come.
bool can_deal(const std::vector<std::uint64_t>& hero, const std::vector<std::uint64_t>& villain,
              std::uint64_t rivers) {
    for (std::uint64_t h : hero) {
        // A hero combo that holds every river card leaves nothing to come, so it is skipped before
        // pairing.
        if (rivers && !(rivers & ~h)) continue;
        for (std::uint64_t v : villain)
            if (!(h & v) && (!rivers || (rivers & ~(h | v)))) return true;
    }
    return false;
}

// The parts every street shares, after its own board check. `rivers`, for
// the turn, holds the river cards a deal needs one of.
struct Spot {
    const std::vector<std::string>& board;
    Side hero;
    Side villain;
    double pot = 0.0;
    double stack = 0.0;
    std::uint64_t iterations = 0;
    std::uint64_t rivers = 0;
};

std::optional<std::string> check_deal(const Spot& s, const std::vector<std::uint64_t>& hero,
                                      const std::vector<std::uint64_t>& villain) {
    if (s.rivers) {
        // Checking one side against the single empty mask {0} asks only whether that side alone
        // leaves a river card; e.g. with the fixed river "Ah" and every hero combo holding Ah, the
        // hero side is refused here.
        const int count = std::popcount(s.rivers);
        for (const auto& [name, live] : {std::pair{s.hero.range_name, &hero}, std::pair{s.villain.range_name, &villain}}) {
            if (!can_deal(*live, {0}, s.rivers))
                return fmt::format("every {} combo holds {} ({}), so no deal can be played", name,
                                   count == 1 ? "the only river card" : "every river card", cards_text(s.rivers));
        }
    }
    // Only once each side alone can leave a river card is the joint test run, so its message is
    // about the pairing.
    if (can_deal(hero, villain, s.rivers)) return std::nullopt;
    return fmt::format("no deal can be played: every {} combo shares a card with every {} combo{}", s.hero.range_name,
                       s.villain.range_name,
                       s.rivers ? fmt::format(" or leaves no river card ({}) to come", cards_text(s.rivers)) : "");
}

std::optional<std::string> check_spot(const Spot& s) {
    const BoardCards board = board_cards(s.board);
    std::size_t hero = 0, villain = 0;
    std::vector<std::uint64_t> hero_live, villain_live;
    // Starting at 1.0 means unweighted ranges count with weight 1 in the overflow bound below.
    double weight = 1.0;
    if (auto why = check_side(s.hero, board, hero, hero_live, weight)) return why;
    if (auto why = check_side(s.villain, board, villain, villain_live, weight)) return why;
    if (auto why = check_deal(s, hero_live, villain_live)) return why;
    // Worked case: pot 10, stack 100 gives amount 210; with weight 1, 1,000 combos and 1,000
    // iterations the sum is 2.1e8, far under kLargestSum.
    const double amount = s.pot + 2.0 * s.stack;
    const double sum = amount * weight * weight * static_cast<double>(std::max(hero, villain)) *
                       static_cast<double>(s.iterations);
    // Written as a negated comparison so an infinite or NaN product is refused too.
    if (!(sum <= kLargestSum))
        return fmt::format("the amounts are too large to solve: a pot of {} and stacks of {} with weights up to {} "
                           "over {} iterations would overflow the solver's sums",
                           fmt_f64_debug(s.pot), fmt_f64_debug(s.stack), fmt_f64_debug(weight), s.iterations);
    return std::nullopt;
}

// Entries named in a refusal; the rest are counted.
constexpr std::size_t kNamedEntries = 5;

// Names the first kNamedEntries bad entries and counts the rest; seven bad entries name five and
// end with " and 2 more".
std::optional<std::string> check_range_entries(std::string_view name, const std::vector<std::string>& range) {
    std::string named;
    std::size_t count = 0;
    for (const std::string& entry : range) {
        if (is_hand_text(entry)) continue;
        if (count < kNamedEntries) named += (count ? ", " : "") + debug_quoted_short(entry);
        ++count;
    }
    if (count == 0) return std::nullopt;
    if (count > kNamedEntries) named += fmt::format(" and {} more", count - kNamedEntries);
    return fmt::format("{} holds {} of two different cards such as AsKd: {}", name,
                       count == 1 ? "an entry that is not a hand" : "entries that are not hands", named);
}

std::optional<std::string> check_range_length(const char* name, const std::vector<std::string>& range) {
    if (range.size() <= kMaxRangeEntries) return std::nullopt;
    return fmt::format("{} has {} entries; at most {} are allowed", name, range.size(), kMaxRangeEntries);
}

// Both ranges: no longer than every combo once, and every entry a hand.
template <class Input>
std::optional<std::string> check_ranges(const Input& in) {
    // Both lengths are checked before any entry, so an overlong range is refused without scanning
    // its entries.
    if (auto why = check_range_length("hero_range", in.hero_range)) return why;
    if (auto why = check_range_length("villain_range", in.villain_range)) return why;
    if (auto why = check_range_entries("hero_range", in.hero_range)) return why;
    return check_range_entries("villain_range", in.villain_range);
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Clamps at the 64-bit maximum instead of wrapping, so adding an unknown-large kept size cannot
// make the room look small.
std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// What a new solve may count on: the memory available less what a background
// solve still building its tables will take (told on the console when
// `tell`).
std::optional<std::uint64_t> available_for_solve(bool tell) {
    auto available = available_memory_bytes();
    // When available memory is unknown, the running solve's share is not subtracted and nullopt is
    // returned as is; a shortfall clamps to 0.
    if (const std::uint64_t running = background_solve_memory_bytes(); running > 0 && available) {
        if (tell) console_outf("[ESTIMATE] {:.1f} MiB kept for the running solve", mib(running));
        available = *available > running ? *available - running : 0;
    }
    return available;
}

// The tables a solve runs on, and why, as the console says it.
std::string storage_told(const Placement& chosen, bool open, bool discounted, std::optional<SolveStorage> named,
                         const SolveEstimate& single, std::uint64_t kept) {
    // Only the discounted method has a choice of tables; CFR+ always reports its own.
    if (!discounted) return "the CFR+ tables";
    // Single-precision tables were chosen; `open` tells whether that was the solver's pick or the
    // input's request.
    if (!chosen.compact && named != SolveStorage::Compact)
        return open ? "single-precision tables" : "single-precision tables, as asked";
    if (!open) return "compact (16-bit) tables, as asked";
    // Compact tables were chosen by place_solve because single-precision ones did not fit; the
    // reason names the last placement tried.
    return fmt::format("compact (16-bit) tables, as single-precision ones (about {:.1f} MiB) do not fit {}",
                       mib(single.bytes),
                       chosen.release_kept ? "even in the kept result's place"
                       : kept > 0          ? "beside the kept result"
                                           : "the memory available");
}

// What the console says of where a solve goes and on what tables.
void tell_placement(std::string_view street, const Placement& chosen, const std::string& storage,
                    std::optional<std::uint64_t> available, std::uint64_t kept, bool release_first) {
    std::string where;
    // The two cases are exclusive on release_kept; when the kept result is released but memory is
    // unknown, nothing is added.
    if (kept > 0 && !chosen.release_kept)
        where = fmt::format("; the kept {} result ({:.1f} MiB) stays beside it until the solve replaces it", street,
                            mib(kept));
    if (chosen.release_kept && available)
        where = fmt::format("; it does not fit beside the kept {} result ({:.1f} MiB available), so that result "
                            "({:.1f} MiB) is let go {}",
                            street, mib(*available), mib(kept),
                            release_first ? "before the set-up, which does not fit beside it either"
                                          : "once the set-up is done, just before the tables are allocated");
    console_outf("[ESTIMATE] {} solve runs on {}{}", street, storage, where);
}

template <class Input, class Estimate>
std::optional<std::string> estimate_and_refuse(std::string_view street, Input& in, Estimate&& estimate,
                                               JobMemory* memory) {
    // The river input has no `storage` member, so for it `open` and `discounted` stay false and
    // only the single estimate is made.
    constexpr bool stored = requires { in.storage; };  // the river has one storage
    bool open = false, discounted = false;
    std::optional<SolveStorage> named;
    if constexpr (stored) {
        discounted = in.method == SolveMethod::Discounted;
        open = discounted && !in.storage;
        named = in.storage;
    }
    const SolveEstimate single = estimate(in);
    std::optional<SolveEstimate> compact;
    if constexpr (stored) {
        // When the storage is left open, a compact estimate is made by setting the storage briefly
        // and resetting it, so `in` is unchanged unless the compact tables are chosen below.
        if (open) {
            in.storage = SolveStorage::Compact;
            compact = estimate(in);
            in.storage.reset();
        }
    }
    // A background solve still building its tables has not taken its memory yet.
    const auto available = available_for_solve(true);
    const KeptResults kept = kept_results(street);
    std::optional<Placement> chosen =
        available ? place_solve(single, compact, *available, kept.replaced) : Placement{single, false, false};
    // The estimate reported: the chosen one, else the compact one when it was considered, else the
    // single one.
    const SolveEstimate& told = chosen ? chosen->estimate : compact ? *compact : single;
    print_estimate(street, told, available, kept);
    // Only reached with a known memory figure, since an unknown one always yields a placement
    // above.
    if (!chosen) return memory_refusal(street, told, available, kept);
    // The set-up's lists are taken beside the kept result unless they do not fit there either.
    const bool release_first = chosen->release_kept && available && told.setup_bytes > *available;
    if constexpr (stored) {
        tell_placement(street, *chosen, storage_told(*chosen, open, discounted, named, single, kept.replaced), available,
                       kept.replaced, release_first);
        // The compact choice is written into the input, so the solve that follows runs on the
        // tables that were placed.
        if (chosen->compact) in.storage = SolveStorage::Compact;
    }
    if (memory != nullptr) {
        memory->estimate = told.bytes;
        // The compact estimate is recorded only when the solver could choose and picked
        // single-precision tables.
        memory->compact_estimate = open && !chosen->compact && compact ? compact->bytes : 0;
        memory->release_kept = chosen->release_kept;
        memory->release_first = release_first;
    }
    return std::nullopt;
}

// Both ranges with their weights.
template <class Input>
std::optional<std::string> check_weighted_spot(const Input& in, std::uint64_t rivers = 0) {
    // Builds the Spot from the input's own ranges and weights; iterations_of gives the count the
    // solve will run, defaults applied.
    return check_spot({in.board, {"hero_range", in.hero_range, "hero_range_weights", in.hero_range_weights},
                       {"villain_range", in.villain_range, "villain_range_weights", in.villain_range_weights},
                       in.pot, in.stack, iterations_of(in), rivers});
}

}  // namespace

std::uint64_t iterations_of(const SolveInput& in) { return river_iteration_policy(in).iterations; }
std::uint64_t iterations_of(const SolveTurnInput& in) {
    // With no count given, the discounted method uses its own default and the turn's CFR+ uses
    // kDefaultTurnIterations.
    return in.iterations.value_or(in.method == SolveMethod::Discounted ? kDefaultDiscountedIterations
                                                                       : kDefaultTurnIterations);
}
std::uint64_t iterations_of(const SolveFlopInput& in) {
    return in.iterations.value_or(in.method == SolveMethod::Discounted ? kDefaultDiscountedIterations
                                                                       : kDefaultFlopIterations);
}

std::optional<std::string> check_river_input(SolveInput& in) {
    std::uint64_t taken = 0;
    if (auto why = check_board("river", 5, in.board, taken)) return why;
    if (auto why = check_amounts(in.pot, in.stack)) return why;
    // The river alone needs at least one bet size; the turn and flop accept empty size lists.
    if (in.bet_sizes.empty()) return std::string("bet_sizes must hold at least one bet size");
    if (auto why = check_sizes("bet_sizes", in.bet_sizes)) return why;
    if (auto why = check_iterations("river", in.iterations)) return why;
    if (in.log_every && *in.log_every == 0) return std::string("log_every must be at least 1");
    if (auto why = check_ranges(in)) return why;
    return check_weighted_spot(in);
}

std::optional<std::string> check_turn_input(SolveTurnInput& in) {
    std::uint64_t taken = 0;
    if (auto why = check_board("turn", 4, in.board, taken)) return why;
    if (auto why = check_amounts(in.pot, in.stack)) return why;
    if (auto why = check_sizes("turn_bet_sizes", in.turn_bet_sizes)) return why;
    if (auto why = check_sizes("river_bet_sizes", in.river_bet_sizes)) return why;
    if (auto why = check_iterations("turn", in.iterations)) return why;
    if (auto why = check_method(in.method, in.target_exploitability, in.storage)) return why;
    if (in.log_every && *in.log_every == 0) return std::string("log_every must be at least 1");
    // The board mask is kept apart from `taken` so the fixed river cards are refused when on the
    // board (passed as the mask) or repeated (through `rivers`).
    const std::uint64_t board = taken;
    std::uint64_t rivers = 0;
    if (auto why = read_cards("fixed river", in.fixed_river_cards, rivers, taken)) return why;
    if (auto why = check_ranges(in)) return why;
    // Without fixed river cards every card not on the board may come; a four-card board leaves 48.
    if (rivers == 0) rivers = ((std::uint64_t{1} << 52) - 1) & ~board;
    return check_weighted_spot(in, rivers);
}

std::optional<std::string> check_flop_input(SolveFlopInput& in) {
    std::uint64_t taken = 0;
    if (auto why = check_board("flop", 3, in.board, taken)) return why;
    if (auto why = check_amounts(in.pot, in.stack)) return why;
    if (auto why = check_sizes("flop_bet_sizes", in.flop_bet_sizes)) return why;
    if (auto why = check_sizes("turn_bet_sizes", in.turn_bet_sizes)) return why;
    if (auto why = check_sizes("river_bet_sizes", in.river_bet_sizes)) return why;
    // The flop is limited to kFlopProgressMost so its 32-bit progress total holds the count.
    if (auto why = check_iterations("flop", in.iterations, kFlopProgressMost)) return why;
    if (auto why = check_method(in.method, in.target_exploitability, in.storage)) return why;
    if (auto why = check_ranges(in)) return why;
    return check_weighted_spot(in);
}

std::optional<std::string> check_equity_board(std::vector<std::string>& board) {
    // An equity board may hold 0 to 5 cards; no street count is required.
    if (board.size() > 5) return fmt::format("a board holds at most 5 cards, got {}", board.size());
    std::uint64_t taken = 0;
    return read_cards("board", board, taken);
}

namespace {

// Steps the search for a deal may take before it gives the input the benefit
// of the doubt (the equity calculation then finds what it can).
constexpr std::size_t kDealSearchSteps = 4'000'000;

struct DealSearch {
    std::vector<std::vector<std::uint64_t>> ranges;  // distinct combo masks, smallest range first
    std::unordered_set<std::uint64_t> dead;          // (depth, cards taken) known to lead nowhere
    std::size_t steps = 0;

    // Depth-first: at each depth tries every combo of that range that misses the cards already
    // taken; failures are memoized by depth and cards taken.
    bool from(std::size_t depth, std::uint64_t taken) {
        if (depth == ranges.size()) return true;
        // Card bits use 0..51, so the depth is packed above bit 52 to make one key.
        const std::uint64_t key = taken | (std::uint64_t{depth} << 52);
        if (dead.contains(key)) return false;
        for (std::uint64_t c : ranges[depth]) {
            // Giving up counts as a deal found.
            if (++steps > kDealSearchSteps) return true;
            if (!(c & taken) && from(depth + 1, taken | c)) return true;
        }
        dead.insert(key);
        return false;
    }
};

// True when one combo of each range can be dealt together (or the search
// gave up).
bool some_deal(std::vector<std::vector<std::uint64_t>> ranges, std::size_t board_cards) {
    // Each range needs two cards; 25 ranges on a 3-card board need 53 cards, so no deal exists.
    if (2 * ranges.size() + board_cards > 52) return false;
    for (auto& r : ranges) {
        // Duplicates are removed and the smallest range searched first to cut the branching at the
        // top of the search.
        std::sort(r.begin(), r.end());
        r.erase(std::unique(r.begin(), r.end()), r.end());
    }
    std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    // `ranges` is taken by value, so the caller's copy stays usable after the search.
    DealSearch search{std::move(ranges), {}, 0};
    return search.from(0, 0);
}

}  // namespace

std::optional<std::string> check_range_equity_input(RangeEquityInput& in) {
    if (auto why = check_equity_board(in.board)) return why;
    const BoardCards board = board_cards(in.board);
    std::uint64_t board_mask = 0;
    // The board texts were normalized by check_equity_board, so every card_id_of here is valid.
    for (const std::string& c : in.board) board_mask |= std::uint64_t{1} << card_id_of(c);

    // Index 0 is the hero's range, which the hero_hand step below relies on.
    std::vector<std::vector<std::uint64_t>> ranges;  // the hero's first
    const auto side = [&](const std::string& name, const std::vector<std::string>& range) -> std::optional<std::string> {
        if (auto why = check_range_entries(name, range)) return why;
        if (range.empty()) return fmt::format("{} is empty; give at least one hand such as AsKd", name);
        std::vector<std::uint64_t> masks;
        for (const Combo& c : dealt_combos(range, board)) masks.push_back(combo_mask(c));
        if (masks.empty()) return fmt::format("every {} combo holds a board card", name);
        ranges.push_back(std::move(masks));
        return std::nullopt;
    };
    if (auto why = side("hero_range", in.hero_range)) return why;
    if (in.villain_ranges.empty()) return std::string("villain_ranges is empty; give at least one villain range");
    for (std::size_t i = 0; i < in.villain_ranges.size(); ++i)
        if (auto why = side(fmt::format("villain_ranges[{}]", i), in.villain_ranges[i])) return why;
    // Passes a copy; `ranges` is still needed for the hero_hand checks.
    if (!some_deal(ranges, in.board.size()))
        return std::string("no deal can be played: the combos of hero_range and villain_ranges cannot be dealt "
                           "together without a shared card");

    if (!in.hero_hand) return std::nullopt;
    std::vector<std::string>& hand = *in.hero_hand;
    if (hand.size() != 2) return fmt::format("hero_hand must hold two cards, got {}", hand.size());
    std::uint64_t hand_mask = 0;
    // Refuses a hand card that is unreadable, on the board, or given twice, and leaves its mask in
    // `hand_mask`.
    if (auto why = read_cards("hero_hand", hand, hand_mask, board_mask)) return why;
    // The hand must be one of the hero's dealt combos, not just two legal cards.
    if (std::find(ranges[0].begin(), ranges[0].end(), hand_mask) == ranges[0].end())
        return fmt::format("hero_hand {}{} is not a combo of hero_range", hand[0], hand[1]);
    // Narrows the hero to the one hand and searches again, since the villains may be able to dodge
    // the range but not this hand.
    ranges[0] = {hand_mask};
    if (!some_deal(std::move(ranges), in.board.size()))
        return fmt::format("no deal can be played with hero_hand {}{}: every deal of villain_ranges holds one of "
                           "its cards",
                           hand[0], hand[1]);
    return std::nullopt;
}

std::optional<Placement> place_solve(const SolveEstimate& single, const std::optional<SolveEstimate>& compact,
                                     std::uint64_t available, std::uint64_t kept) {
    // Memory that letting the kept result go would make available, clamped instead of wrapping.
    const std::uint64_t freed = saturating_sum(available, kept);
    // Tries placements in order: single beside the kept result, compact beside it, single after
    // releasing it, compact after releasing it. With 800 MiB available, 500 kept, single 1000 and
    // compact 600, the compact tables beside the kept result win.
    std::vector<Placement> order{{single, false, false}};
    if (compact) order.push_back({*compact, true, false});
    order.push_back({single, false, true});
    if (compact) order.push_back({*compact, true, true});
    for (const Placement& p : order)
        if (p.estimate.bytes <= (p.release_kept ? freed : available)) return p;
    return std::nullopt;
}

KeptResults kept_results(std::string_view street) {
    KeptResults kept;
    // Letting the flop result go empties the later-street stores as well.
    const std::uint64_t flop = saturating_sum(retained_flop_solve().bytes.load(), flop_bundle_store_bytes());
    for (const auto& [name, bytes] : {std::pair<const char*, std::uint64_t>{"flop", flop},
                                      std::pair<const char*, std::uint64_t>{"turn", retained_turn_solve().bytes.load()}}) {
        // The street's own kept result is the one this solve replaces; another street's appears
        // only when it holds memory.
        if (street == name) kept.replaced = bytes;
        else if (bytes > 0) kept.others.push_back({name, bytes});
    }
    return kept;
}

namespace {

// "the kept flop result holds 433.0 MiB until the next flop solve: restart
// the app to free it, or " (and the same for two).
std::string kept_advice(const std::vector<KeptResult>& others) {
    // Only called when freeing the other streets would make the solve fit, so `others` holds at
    // least one entry.
    if (others.size() == 1)
        return fmt::format("the kept {} result holds {:.1f} MiB until the next {} solve: restart the app to free it, "
                           "or ",
                           others[0].street, mib(others[0].bytes), others[0].street);
    std::string held;
    for (std::size_t k = 0; k < others.size(); ++k)
        held += fmt::format("{}the kept {} result {}{:.1f} MiB", k == 0 ? "" : " and ", others[k].street,
                            k == 0 ? "holds " : "", mib(others[k].bytes));
    return held + " until the next solve of its street: restart the app to free them, or ";
}

}  // namespace

std::optional<std::string> memory_refusal(std::string_view street, const SolveEstimate& estimate,
                                          std::optional<std::uint64_t> available, const KeptResults& kept) {
    // An unknown memory figure never refuses.
    if (!available) return std::nullopt;
    // The room counts the replaced result, since this solve frees it.
    const std::uint64_t room = saturating_sum(*available, kept.replaced);
    if (estimate.bytes <= room) return std::nullopt;
    std::uint64_t freeable = room;
    for (const KeptResult& k : kept.others) freeable = saturating_sum(freeable, k.bytes);
    const std::string replaced =
        kept.replaced > 0
            ? fmt::format(", {:.1f} MiB of them held by the kept {} result, which this solve replaces", mib(kept.replaced),
                          street)
            : "";
    // Advice to free the other streets' results is given only when that would make the estimate
    // fit.
    const std::string advice = estimate.bytes <= freeable ? kept_advice(kept.others) : "";
    return fmt::format("this {} spot needs about {:.1f} MiB of memory but only {:.1f} MiB are available{}; "
                       "{}use smaller ranges or fewer bet sizes",
                       street, mib(estimate.bytes), mib(room), replaced, advice);
}

void print_estimate(std::string_view street, const SolveEstimate& estimate, std::optional<std::uint64_t> available,
                    const KeptResults& kept) {
    std::string room = available ? fmt::format("{:.1f} MiB available", mib(*available)) : "available unknown";
    if (kept.replaced > 0)
        room += fmt::format(", and {:.1f} MiB held by the kept {} result, which this solve replaces", mib(kept.replaced),
                            street);
    // The estimate leaves out what the program holds already, as the limits
    // count it; `top` or `time` show the two together.
    const std::optional<std::uint64_t> own = memory_in_use();
    // The figure is left out of the message when the program's own memory is unknown.
    const std::string beyond = own ? fmt::format(" beyond the program's own {:.1f} MiB", mib(*own)) : std::string();
    console_outf("[ESTIMATE] {} solve: about {:.1f} MiB of memory{} ({}), about {:.3g} s per iteration", street,
                 mib(estimate.bytes), beyond, room, estimate.seconds_per_iteration);
}

std::optional<std::string> refuse_river_solve(SolveInput& in) {
    if (auto why = check_river_input(in)) return why;
    // The river solve has no job memory to record, so nullptr is passed.
    return estimate_and_refuse("river", in, estimate_river_solve, nullptr);
}

std::optional<std::string> refuse_turn_solve(SolveTurnInput& in, JobMemory* memory) {
    if (auto why = check_turn_input(in)) return why;
    return estimate_and_refuse("turn", in, estimate_turn_solve, memory);
}

std::optional<std::string> refuse_flop_solve(SolveFlopInput& in, JobMemory* memory) {
    if (auto why = check_flop_input(in)) return why;
    return estimate_and_refuse("flop", in, estimate_flop_solve, memory);
}

}  // namespace tevlo
