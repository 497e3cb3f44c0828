#include "app/solve_checks.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "app/json_read.h"
#include "app/solve_jobs.h"
#include "common/console.h"
#include "common/format.h"
#include "common/memory_info.h"
#include "common/text.h"
#include "flop/flop_solve.h"
#include "poker/hand_parse.h"
#include "river/river_solve.h"

namespace tevlo {
namespace {

// The turn solver's iteration count when the input gives none.
constexpr std::uint64_t kDefaultTurnIterations = 500;

// Beyond this the single-precision regret sums may overflow: the largest
// amount in play, times the squared largest weight, the combos and the
// iterations, all of which scale what one sum can gather.
constexpr double kLargestSum = 1e30;

constexpr std::string_view kRanks = "23456789TJQKA";
constexpr std::string_view kSuits = "cdhs";

// The id of a card text (trimmed; rank in upper case, suit in either case,
// nothing more), or -1.
int card_id_of(std::string_view text) {
    const std::string_view t = trim_white_space(text);
    if (t.size() != 2) return -1;
    const std::size_t rank = kRanks.find(t[0]);
    const char lower = t[1] >= 'A' && t[1] <= 'Z' ? static_cast<char>(t[1] - 'A' + 'a') : t[1];
    const std::size_t suit = kSuits.find(lower);
    if (rank == std::string_view::npos || suit == std::string_view::npos) return -1;
    return static_cast<int>(rank * 4 + suit);
}

std::string card_text(int id) { return {kRanks[id / 4], kSuits[id % 4]}; }

// Reads `cards` into plain texts, refusing unparsable and repeated ones and
// those of the `board` mask; adds them to `taken`.
std::optional<std::string> read_cards(std::string_view name, std::vector<std::string>& cards, std::uint64_t& taken,
                                      std::uint64_t board = 0) {
    for (std::size_t k = 0; k < cards.size(); ++k) {
        const int id = card_id_of(cards[k]);
        if (id < 0) return fmt::format("invalid {} card at index {}: {}", name, k, debug_quoted(cards[k]));
        const std::uint64_t bit = std::uint64_t{1} << id;
        if (board & bit) return fmt::format("{} card {} is a board card", name, debug_quoted(cards[k]));
        if (taken & bit) return fmt::format("{} card {} appears twice", name, debug_quoted(cards[k]));
        taken |= bit;
    }
    for (std::string& c : cards) c = card_text(card_id_of(c));
    return std::nullopt;
}

std::optional<std::string> check_board(std::string_view street, std::size_t count, std::vector<std::string>& board,
                                       std::uint64_t& taken) {
    if (board.size() != count)
        return fmt::format("a {} solve needs {} board cards, got {}", street, count, board.size());
    return read_cards("board", board, taken);
}

std::optional<std::string> check_amounts(double pot, double stack) {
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

std::optional<std::string> check_iterations(std::optional<std::uint64_t> iterations) {
    if (iterations && *iterations == 0) return std::string("iterations must be at least 1");
    return std::nullopt;
}

BoardCards board_cards(const std::vector<std::string>& board) {
    BoardCards b;
    for (std::size_t i = 0; i < board.size() && i < b.slots.size(); ++i)
        b.slots[i] = static_cast<std::uint8_t>(card_id_of(board[i]));
    return b;
}

// One player's range: combos left on the board, and its weights.
struct Side {
    const char* range_name;
    const std::vector<std::string>& range;
    const char* weights_name;
    const std::vector<double>* weights;  // none for the river
};

std::optional<std::string> check_side(const Side& s, const BoardCards& board, std::size_t& combos,
                                      double& largest_weight) {
    combos = dealt_combos(s.range, board).size();
    if (combos == 0)
        return fmt::format("{} holds no combo that can be dealt on this board (each entry must be a hand such as "
                           "AsKd without a board card)",
                           s.range_name);
    if (!s.weights || s.weights->empty()) return std::nullopt;
    if (s.weights->size() != combos)
        return fmt::format("{} holds {} weights but {} has {} combos on this board; give one weight per combo",
                           s.weights_name, s.weights->size(), s.range_name, combos);
    for (double w : *s.weights) {
        if (!std::isfinite(w) || w < 0.0)
            return fmt::format("{} holds {}; a weight must be a finite number, 0 or more", s.weights_name,
                               fmt_f64_debug(w));
        largest_weight = std::max(largest_weight, w);
    }
    return std::nullopt;
}

// The parts every street shares, after its own board check.
struct Spot {
    const std::vector<std::string>& board;
    Side hero;
    Side villain;
    double pot = 0.0;
    double stack = 0.0;
    std::uint64_t iterations = 0;
};

std::optional<std::string> check_spot(const Spot& s) {
    const BoardCards board = board_cards(s.board);
    std::size_t hero = 0, villain = 0;
    double weight = 1.0;
    if (auto why = check_side(s.hero, board, hero, weight)) return why;
    if (auto why = check_side(s.villain, board, villain, weight)) return why;
    const double amount = s.pot + 2.0 * s.stack;
    const double sum = amount * weight * weight * static_cast<double>(std::max(hero, villain)) *
                       static_cast<double>(s.iterations);
    if (!(sum <= kLargestSum))
        return fmt::format("the amounts are too large to solve: a pot of {} and stacks of {} with weights up to {} "
                           "over {} iterations would overflow the solver's sums",
                           fmt_f64_debug(s.pot), fmt_f64_debug(s.stack), fmt_f64_debug(weight), s.iterations);
    return std::nullopt;
}

std::optional<std::string> check_range_length(const char* name, const std::vector<std::string>& range) {
    if (range.size() <= kMaxRangeEntries) return std::nullopt;
    return fmt::format("{} has {} entries; at most {} are allowed", name, range.size(), kMaxRangeEntries);
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

std::optional<std::string> estimate_and_refuse(std::string_view street, const SolveEstimate& e,
                                               std::uint64_t* estimated_bytes) {
    if (estimated_bytes != nullptr) *estimated_bytes = e.bytes;
    auto available = available_memory_bytes();
    // A background solve still building its tables has not taken its memory yet.
    if (const std::uint64_t running = background_solve_memory_bytes(); running > 0 && available) {
        console_outf("[ESTIMATE] {:.1f} MiB kept for the running solve", mib(running));
        available = *available > running ? *available - running : 0;
    }
    print_estimate(street, e, available);
    return memory_refusal(street, e, available);
}

// The turn's and the flop's ranges carry weights.
template <class Input>
std::optional<std::string> check_weighted_spot(const Input& in) {
    return check_spot({in.board, {"hero_range", in.hero_range, "hero_range_weights", &in.hero_range_weights},
                       {"villain_range", in.villain_range, "villain_range_weights", &in.villain_range_weights},
                       in.pot, in.stack, iterations_of(in)});
}

}  // namespace

std::uint64_t iterations_of(const SolveInput& in) { return river_iteration_policy(in).iterations; }
std::uint64_t iterations_of(const SolveTurnInput& in) { return in.iterations.value_or(kDefaultTurnIterations); }
std::uint64_t iterations_of(const SolveFlopInput& in) { return in.iterations.value_or(kDefaultFlopIterations); }

std::optional<std::string> check_river_input(SolveInput& in) {
    std::uint64_t taken = 0;
    if (auto why = check_board("river", 5, in.board, taken)) return why;
    if (auto why = check_amounts(in.pot, in.stack)) return why;
    if (in.bet_sizes.empty()) return std::string("bet_sizes must hold at least one bet size");
    if (auto why = check_sizes("bet_sizes", in.bet_sizes)) return why;
    if (auto why = check_iterations(in.iterations)) return why;
    if (in.log_every && *in.log_every == 0) return std::string("log_every must be at least 1");
    if (auto why = check_range_length("hero_range", in.hero_range)) return why;
    if (auto why = check_range_length("villain_range", in.villain_range)) return why;
    return check_spot({in.board, {"hero_range", in.hero_range, nullptr, nullptr},
                       {"villain_range", in.villain_range, nullptr, nullptr}, in.pot, in.stack, iterations_of(in)});
}

std::optional<std::string> check_turn_input(SolveTurnInput& in) {
    std::uint64_t taken = 0;
    if (auto why = check_board("turn", 4, in.board, taken)) return why;
    if (auto why = check_amounts(in.pot, in.stack)) return why;
    if (auto why = check_sizes("turn_bet_sizes", in.turn_bet_sizes)) return why;
    if (auto why = check_sizes("river_bet_sizes", in.river_bet_sizes)) return why;
    if (auto why = check_iterations(in.iterations)) return why;
    std::uint64_t rivers = 0;
    if (auto why = read_cards("fixed river", in.fixed_river_cards, rivers, taken)) return why;
    return check_weighted_spot(in);
}

std::optional<std::string> check_flop_input(SolveFlopInput& in) {
    std::uint64_t taken = 0;
    if (auto why = check_board("flop", 3, in.board, taken)) return why;
    if (auto why = check_amounts(in.pot, in.stack)) return why;
    if (auto why = check_sizes("flop_bet_sizes", in.flop_bet_sizes)) return why;
    if (auto why = check_sizes("turn_bet_sizes", in.turn_bet_sizes)) return why;
    if (auto why = check_sizes("river_bet_sizes", in.river_bet_sizes)) return why;
    if (auto why = check_iterations(in.iterations)) return why;
    return check_weighted_spot(in);
}

std::optional<std::string> check_equity_board(std::vector<std::string>& board) {
    if (board.size() > 5) return fmt::format("a board holds at most 5 cards, got {}", board.size());
    std::uint64_t taken = 0;
    return read_cards("board", board, taken);
}

std::optional<std::string> memory_refusal(std::string_view street, const SolveEstimate& estimate,
                                          std::optional<std::uint64_t> available) {
    if (!available || estimate.bytes <= *available) return std::nullopt;
    return fmt::format("this {} spot needs about {:.1f} MiB of memory but only {:.1f} MiB are available; "
                       "use smaller ranges or fewer bet sizes",
                       street, mib(estimate.bytes), mib(*available));
}

void print_estimate(std::string_view street, const SolveEstimate& estimate, std::optional<std::uint64_t> available) {
    const std::string room = available ? fmt::format("{:.1f} MiB available", mib(*available)) : "available unknown";
    console_outf("[ESTIMATE] {} solve: about {:.1f} MiB of memory ({}), about {:.3g} s per iteration", street,
                 mib(estimate.bytes), room, estimate.seconds_per_iteration);
}

std::optional<std::string> refuse_river_solve(SolveInput& in) {
    if (auto why = check_river_input(in)) return why;
    return estimate_and_refuse("river", estimate_river_solve(in), nullptr);
}

std::optional<std::string> refuse_turn_solve(SolveTurnInput& in, std::uint64_t* estimated_bytes) {
    if (auto why = check_turn_input(in)) return why;
    return estimate_and_refuse("turn", estimate_turn_solve(in), estimated_bytes);
}

std::optional<std::string> refuse_flop_solve(SolveFlopInput& in, std::uint64_t* estimated_bytes) {
    if (auto why = check_flop_input(in)) return why;
    return estimate_and_refuse("flop", estimate_flop_solve(in), estimated_bytes);
}

}  // namespace tevlo
