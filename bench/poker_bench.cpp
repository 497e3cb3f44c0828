// Evaluator throughput and typical equity request times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "common/worker_pool.h"
#include "poker/hand_eval.h"
#include "poker/hand_parse.h"
#include "poker/range_equity.h"

namespace {

using namespace tevlo::bench;

// One pre-dealt hand: two hole cards and five board cards, all distinct because they come from the
// first seven deck positions after a partial shuffle.
struct Deal {
    tevlo::Combo combo;
    tevlo::BoardCards board;
};

// Deals 1 << 20 = 1,048,576 hands before the clock starts, so the timed loop measures only
// hand_value over 20 passes of the same deals.
void bench_hand_value() {
    std::mt19937_64 rng(1);
    std::vector<Deal> deals(1 << 20);
    std::vector<std::uint8_t> deck(52);
    for (int i = 0; i < 52; ++i) deck[i] = static_cast<std::uint8_t>(i);
    for (auto& d : deals) {
        // Partial shuffle: slot i swaps with a random slot in [i, 51], so the first seven slots
        // hold seven distinct cards; the deck is not reset between deals, and each step still
        // draws from all 52.
        for (int i = 0; i < 7; ++i) std::swap(deck[i], deck[i + rng() % (52 - i)]);
        d.combo = tevlo::make_combo(tevlo::card_from_id(deck[0]), tevlo::card_from_id(deck[1]));
        for (int k = 0; k < 5; ++k) d.board.slots[k] = deck[2 + k];
    }
    // Each result is summed and the sum printed, so every hand_value call's result is used.
    std::uint64_t checksum = 0;
    const int rounds = 20;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const auto& d : deals) checksum += tevlo::hand_value(d.combo, d.board, 5);
    const double secs = seconds_since(start);
    // 1,048,576 deals × 20 rounds ≈ 21 M calls, divided by the seconds and by 1e6 for millions per
    // second.
    const double calls = static_cast<double>(deals.size()) * rounds;
    std::printf("hand_value, river boards, one thread: %.1f M calls/s (checksum %llu)\n", calls / secs / 1e6,
                static_cast<unsigned long long>(checksum));
}

// Enumerates all 1326 pairs a < b, drops any that shares a card with the board (compared as text
// from format_card), then shuffles with the seed and truncates; on a three-card flop 1176 remain,
// so a size of 1176 is the whole range and larger sizes are clamped.
std::vector<std::string> random_range(std::size_t size, const std::vector<std::string>& board, std::uint64_t seed) {
    std::vector<std::string> all;
    for (int a = 0; a < 52; ++a)
        for (int b = a + 1; b < 52; ++b) {
            const std::string ca = tevlo::format_card(a), cb = tevlo::format_card(b);
            bool blocked = false;
            for (const auto& c : board) blocked |= c == ca || c == cb;
            if (!blocked) all.push_back(ca + cb);
        }
    std::mt19937_64 rng(seed);
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(std::min(size, all.size()));
    return all;
}

// Hero's range uses seed 11 and villain v uses seed 12 + v, so each range is reproducible and the
// villains' ranges differ.
void bench_equity(const char* label, const std::vector<std::string>& board, std::size_t hero = 200,
                  std::vector<std::size_t> villains = {300}) {
    tevlo::RangeEquityInput input;
    input.board = board;
    input.hero_range = random_range(hero, board, 11);
    for (std::size_t v = 0; v < villains.size(); ++v)
        input.villain_ranges.push_back(random_range(villains[v], board, 12 + v));
    // The hero's hand is the first combo of the shuffled range split into two card strings, e.g.
    // "AhKd" becomes "Ah" and "Kd"; this needs a non-empty hero range.
    input.hero_hand = std::vector<std::string>{input.hero_range[0].substr(0, 2), input.hero_range[0].substr(2)};
    tevlo::compute_range_equity(input);  // warm the pool
    const int repeats = 5;
    const auto start = Clock::now();
    double equity = 0;
    // The reported time is the mean of five timed calls; the equity shown is the last call's.
    for (int r = 0; r < repeats; ++r) equity = tevlo::compute_range_equity(input).hero_range_equity;
    std::string sizes = std::to_string(hero);
    for (std::size_t v : villains) sizes += " vs " + std::to_string(v);
    std::printf("equity request, %s, %s combos: %.3f s (hero %.2f%%)\n", label, sizes.c_str(),
                seconds_since(start) / repeats, equity);
}

}  // namespace

int main() {
    std::printf("worker pool threads: %zu\n", tevlo::worker_pool_size());
    bench_hand_value();
    bench_equity("flop", {"Ah", "7c", "2d"});
    bench_equity("turn", {"Ah", "7c", "2d", "Ks"});
    // An empty board is the preflop case; the ranges then come from all 1326 pairs.
    bench_equity("preflop", {});
    // The largest requests that are still enumerated (just under the bound),
    // and the sampled ones beyond it.
    bench_equity("flop, full ranges (enumerated)", {"Ah", "7c", "2d"}, 1176, {1176});
    bench_equity("turn, two villains, largest enumerated", {"Ah", "7c", "2d", "Ks"}, 340, {340, 340});
    bench_equity("preflop, largest board-sampled", {}, 300, {330});
    bench_equity("preflop, sampled", {}, 1326, {1326, 1326});
    return 0;
}
