// How fast the back end reads large documents: the arguments of a
// `save_situation` carrying a saved flop situation of flop_medium's shape
// (44 × 57 combos, 29 flop lines × 49 turn cards), as every command's
// arguments are parsed; the bundle document as `import_flop_bundles` reads
// it; and the same document through the full value-tree reader, which the
// import falls back on only to name what is wrong with a document.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/bundle_store.h"
#include "app/json_parse.h"
#include "app/records_json.h"
#include "bench_util.h"
#include "situation_document.h"

namespace {

using namespace tevlo;
using namespace tevlo::bench;

constexpr int kHero = 44, kVillain = 57, kLines = 29, kTurnCards = 49;

std::vector<ComboResult> rows(int combos, std::mt19937& rng) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<ComboResult> out;
    for (int c = 0; c < combos; ++c) {
        const float f = u(rng);
        out.push_back({"AcKd", {{"check", f, 10.0f * u(rng)}, {"bet_0", 1.0f - f, 10.0f * u(rng)}}, u(rng)});
    }
    return out;
}

RiverBundle river_bundle(std::mt19937& rng) {
    RiverBundle b;
    b.hero = rows(kHero, rng);
    b.villain = rows(kVillain, rng);
    b.hero_facing_bet = rows(kHero, rng);
    b.hero_facing_bet_by_bet = {b.hero_facing_bet};
    b.villain_facing_bet_by_bet = {rows(kVillain, rng)};
    b.action_keys = {"check", "bet_0"};
    for (int n = 0; n < 7; ++n) {
        const int combos = n % 2 ? kHero : kVillain;
        TurnNodeStrategy node{{"check", "bet_0"}, n % 2 == 1, {"fold", "call"}, rows(combos, rng), {}, {}};
        node.hero_weights.assign(kHero, 0.5f);
        node.villain_weights.assign(kVillain, 0.25f);
        b.river_node_strategies.push_back(std::move(node));
    }
    return b;
}

// MB/s of `run` over `bytes`, repeated for about two seconds.
template <class Run>
double rate(std::size_t bytes, Run run) {
    const auto begin = Clock::now();
    int runs = 0;
    do {
        run();
        ++runs;
    } while (seconds_since(begin) < 2.0);
    return static_cast<double>(bytes) / 1e6 * runs / seconds_since(begin);
}

}  // namespace

int main() {
    std::mt19937 rng(7);
    std::vector<TurnPathBundle> paths(kLines);
    for (TurnPathBundle& p : paths) {
        p.path_keys = {"check", "check"};
        for (int t = 0; t < kTurnCards; ++t) p.river_bundles.push_back(river_bundle(rng));
    }
    replace_river_card_store(std::vector<std::string>(kTurnCards, "2d"));
    replace_river_bundle_store(paths.front().river_bundles);
    replace_path_bundle_store(std::move(paths));
    const std::string bundles = parse_json(export_flop_bundles_reply()).value->get<std::string>();
    const std::string args = save_situation_args(situation_document("{}", bundles));

    std::printf("JSON parse of save_situation arguments (%.1f MB): %.0f MB/s\n", static_cast<double>(args.size()) / 1e6,
                rate(args.size(), [&] { parse_json(args); }));
    std::printf("import_flop_bundles reading the bundle document (%.1f MB): %.0f MB/s\n",
                static_cast<double>(bundles.size()) / 1e6, rate(bundles.size(), [&] { import_flop_bundles(bundles); }));
    std::printf("full value-tree reader on the bundle document: %.0f MB/s\n",
                rate(bundles.size(), [&] { parse_json(bundles); }));
    return 0;
}
