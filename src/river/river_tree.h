// Game-tree records shared by every solver, and the river street builder.
//
// A GameTree is an arena of TreeNode values addressed by index. Equal betting
// states are merged while building, so the tree is a directed acyclic graph.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tevlo {

// Hero acts first on every street.
enum class Player : std::uint8_t { Hero = 0, Villain = 1 };

enum class ActionKind : std::uint64_t { Check = 0, Fold = 1, Call = 2, Bet = 3, Raise = 4 };

// For Bet and Raise, size_index is the 0-based index of the size in the
// street's bet-size list; it is 0 for the other kinds.
struct Action {
    ActionKind kind = ActionKind::Check;
    std::uint64_t size_index = 0;

    static constexpr Action check() { return {ActionKind::Check, 0}; }
    static constexpr Action fold() { return {ActionKind::Fold, 0}; }
    static constexpr Action call() { return {ActionKind::Call, 0}; }
    static constexpr Action bet(std::uint64_t i) { return {ActionKind::Bet, i}; }
    static constexpr Action raise(std::uint64_t i) { return {ActionKind::Raise, i}; }
    friend constexpr bool operator==(const Action&, const Action&) = default;
};

struct Edge {
    Action action;
    std::uint64_t child = 0;
};

// pot is the whole pot at the node; the invested amounts count only what each
// player put in on the streets the tree covers.
struct Showdown {
    double pot = 0.0;
    double hero_invested = 0.0;
    double villain_invested = 0.0;
};

struct FoldWin {
    Player winner = Player::Hero;  // the player who did not fold
    double pot = 0.0;
    double hero_invested = 0.0;
    double villain_invested = 0.0;
};

struct Decision {
    Player to_act = Player::Hero;
    std::vector<Edge> edges;  // in legal_actions order
};

struct Chance {
    std::vector<std::uint64_t> children;  // one per dealt card, in card-list order
};

// The variant index is the node tag: 0 Showdown, 1 FoldWin, 2 Decision, 3 Chance.
using TreeNode = std::variant<Showdown, FoldWin, Decision, Chance>;

enum class NodeKind : std::uint8_t { Showdown = 0, FoldWin = 1, Decision = 2, Chance = 3 };

inline NodeKind node_kind(const TreeNode& n) { return static_cast<NodeKind>(n.index()); }
inline bool is_terminal(const TreeNode& n) { return n.index() < 2; }

struct GameTree {
    std::vector<TreeNode> nodes;
    std::uint64_t root = 0;
};

// State of one street while its tree is built.
struct BettingState {
    double pot = 0.0;
    double hero_stack = 0.0;
    double villain_stack = 0.0;
    double hero_invested = 0.0;
    double villain_invested = 0.0;
    std::uint8_t check_open = 0;  // 1 after the hero opened the street with a check
    std::uint8_t bets = 0;        // bets and raises on this street so far
    Player to_act = Player::Hero;
};

enum class Outcome : std::uint8_t { Continue, Showdown, Fold };

struct ActionOutcome {
    Action action;
    Outcome outcome = Outcome::Continue;
    Player winner = Player::Hero;  // meaningful for Outcome::Fold only
    BettingState next;             // for a fold, the state before it
};

// Decision node index -> betting state at that node.
using DecisionStates = std::unordered_map<std::uint64_t, BettingState>;

// Node limit of the river solve's own tree.
inline constexpr std::uint64_t kRiverNodeLimit = 250000;

// An amount scaled by 1e6 and rounded half away from zero, saturating; NaN
// gives 0. Equality of amounts is decided on these keys.
std::int64_t amount_key(double x);

// The street's starting state: hero to act, nothing invested.
BettingState street_root_state(double pot, double hero_stack, double villain_stack);

std::vector<ActionOutcome> legal_actions(const BettingState& s, std::span<const double> bet_sizes);

// Whether two lines of a street that reach the same betting state share one
// node (one strategy for both) or each keep their own, so that a player
// remembers which line was taken.
enum class StateSharing { Merge, PerLine };

// Throws std::invalid_argument("BET_SIZES must be non-empty") for an empty
// list; callers refuse such requests before they build.
GameTree build_river_tree(double pot, double hero_stack, double villain_stack,
                          std::span<const double> bet_sizes, std::uint64_t node_limit,
                          StateSharing sharing = StateSharing::Merge);

// Betting state of every Decision node reachable from the root of a tree made
// by build_river_tree from root_state.
DecisionStates decision_states(const GameTree& tree, std::span<const double> bet_sizes,
                               const BettingState& root_state);

// "Hero" / "Villain".
std::string player_name(Player p);
// "Check", "Fold", "Call", "Bet(0)", "Raise(2)".
std::string action_name(const Action& a);

}  // namespace tevlo
