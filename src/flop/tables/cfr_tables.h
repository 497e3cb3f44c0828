// The CFR tables of a multi-street solve: per player, per level, the regret
// sums and strategy sums of every (decision node, context, action, live
// combo). The average strategy of an entry is its strategy sums over their
// total, so no separate reach-weight sum is kept.
//
// Layout of one level: contexts one after another; a context's block holds
// that player's decision nodes of the level in node order, each as
// n_actions rows of the context's live-combo count (the row stride). Walks on
// buckets use the first (bucket count) entries of each row.
//
// Storage (TableStorage):
// - Standard, the specified iteration's: regrets in single precision, strategy
//   sums in double precision except on the levels marked narrow (the flop
//   solve's river level, whose entries are each visited a few dozen to a few
//   hundred times), where single precision keeps the tables small.
// - Single: regrets and sums in single precision on every level.
// - Compact: regrets and sums as IEEE half floats (16 bits), times one scale
//   per node and context (a block, a power of two); an entry's strategies
//   are ratios of its own values, which the scale leaves as they are.
#pragma once

#include <immintrin.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "flop/deal/deal_contexts.h"
#include "flop/tree/shape_tree.h"

namespace tevlo {

enum class TableStorage : std::uint8_t { Standard, Single, Compact };

// A compact entry: an IEEE half float's 16 bits.
using HalfBits = std::uint16_t;

// A compact entry's half float, and back (cut toward zero: the encoder
// moves the value first to round at random).
inline float half_to_float(std::uint16_t h) { return _cvtsh_ss(h); }
inline std::uint16_t float_to_half_toward_zero(float x) {
    return static_cast<std::uint16_t>(_cvtss_sh(x, _MM_FROUND_TO_ZERO));
}

// The allocator of the tables' entries: a vector grown without a value
// leaves its new entries as they are, so that new_cfr_tables can zero them on
// every core at once (the first write to gigabytes of fresh memory takes
// seconds) instead of in the vector's own fill on one thread. A value given
// is still written.
template <class T>
struct UnfilledAllocator : std::allocator<T> {
    static_assert(std::is_trivially_default_constructible_v<T>, "an entry left unfilled must need no constructor");
    UnfilledAllocator() noexcept = default;
    template <class U>
    UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
    template <class U>
    struct rebind {
        using other = UnfilledAllocator<U>;
    };
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using TableVector = std::vector<T, UnfilledAllocator<T>>;

struct PlayerTables {
    std::array<TableVector<float>, 3> regret;
    std::array<TableVector<double>, 3> sum;       // wide levels
    std::array<TableVector<float>, 3> sum_narrow; // narrow levels
    // Compact storage: per entry a half float's bits, and per block (node
    // and context) a scale.
    std::array<TableVector<HalfBits>, 3> regret16;
    std::array<TableVector<HalfBits>, 3> sum16;
    std::array<std::vector<float>, 3> regret_scale;
    std::array<std::vector<float>, 3> sum_scale;
};

struct CfrTables {
    PlayerTables hero;
    PlayerTables villain;
    std::array<bool, 3> narrow{};
    TableStorage storage = TableStorage::Standard;

    PlayerTables& side(bool hero_side) { return hero_side ? hero : villain; }
    const PlayerTables& side(bool hero_side) const { return hero_side ? hero : villain; }
    bool compact() const { return storage == TableStorage::Compact; }
};

// Where the rows of one decision node lie at one context. A node with one
// action has none (actions 1, stride 0).
struct TableRows {
    std::uint64_t offset = 0;  // of action 0, entry 0, in the level's tables
    std::uint32_t stride = 0;  // live combos of the context
    std::uint32_t actions = 0;
    std::uint64_t block = 0;   // the node's rows at the context, among the level's (compact scales)
    // Rows kept for the class's representative (DealContexts::layout): per
    // live entry of the context, the entry of the rows it reads; null when
    // entry k reads entry k.
    const std::uint16_t* entry = nullptr;
    std::uint32_t at(std::uint32_t k) const { return entry != nullptr ? entry[k] : k; }
};

TableRows table_rows(const ShapeTree& shapes, const DealContexts& deals, std::uint64_t node, std::uint64_t ctx);

// The flop solve keeps its river level narrow in Standard storage, the turn
// solve none; Single storage keeps every level narrow.
std::array<bool, 3> narrow_levels(const ShapeTree& shapes, TableStorage storage = TableStorage::Standard);

// Bytes of the tables, saturating; entries counted from the action totals and
// the live-combo counts.
std::uint64_t cfr_table_bytes(const ShapeTree& shapes, const DealContexts& deals,
                              TableStorage storage = TableStorage::Standard);

// Bytes per level, from per-level entry counts (for estimates made before the
// contexts exist): entries[l] of player rows at level l, and blocks[l] of
// nodes and contexts (compact storage's scales).
std::uint64_t cfr_table_bytes_for(std::span<const std::uint64_t> entries, std::array<bool, 3> narrow,
                                  TableStorage storage = TableStorage::Standard,
                                  std::span<const std::uint64_t> blocks = {});

// Zeroes every span on the threads of every core at once (the pool's and the
// caller's), in pieces cut at multiples of `piece` bytes of the address, so
// that a span's pieces meet at page bounds. The first write to fresh memory
// is what takes the time: several seconds a gigabyte on one thread where the
// host takes back the memory the system frees. With `cancel`, a thread looks
// at it before each piece; false when it was raised before every piece was
// written (some may be left as they were).
inline constexpr std::size_t kZeroPiece = std::size_t{32} << 20;
bool zero_on_every_core(std::span<const std::span<std::byte>> spans, std::size_t piece,
                        const std::atomic<bool>* cancel = nullptr);

// All zero, written by zero_on_every_core in pieces of kZeroPiece.
// Throws std::length_error when a size overflows. With `cancel`, the zeroing
// stops once it is raised (each thread ends the piece it is on) and the
// tables come back empty.
CfrTables new_cfr_tables(const ShapeTree& shapes, const DealContexts& deals,
                         TableStorage storage = TableStorage::Standard, const std::atomic<bool>* cancel = nullptr);

// Zeroes every strategy sum; regrets are kept.
void reset_strategy_sums(CfrTables& tables);

// One entry's strategy sum and regret as stored (compact: times its block's
// scale), for reports; the regret reads 0 once released.
double entry_sum(const CfrTables& tables, bool hero_side, std::uint8_t level, const TableRows& rows, std::uint32_t a,
                 std::uint32_t k);
double entry_regret(const CfrTables& tables, bool hero_side, std::uint8_t level, const TableRows& rows,
                    std::uint32_t a, std::uint32_t k);

// The level the flop solve releases after its loop (its river), before it
// builds its result.
inline constexpr std::uint8_t kReleasedLevel = 2;

// For a level no walk will update again: folds the regret fallback of every
// entry whose strategy sums are empty into its sums (the average strategy
// reads the same afterwards), then releases the level's regrets. With
// `sums_empty` the caller knows that no sum was ever added to (no iteration
// averaged), so they are not read.
void release_regrets(const ShapeTree& shapes, const DealContexts& deals, CfrTables& tables, std::uint8_t level,
                     bool sums_empty = false);

// Average strategy of entry k of a node's rows at a context: strategy sums
// over their total when that exceeds 1e-9, else the positive regrets
// normalised, else uniform. out holds rows.actions values.
void average_strategy_entry(const CfrTables& tables, bool hero_side, std::uint8_t level, const TableRows& rows,
                            std::uint32_t k, std::span<double> out);

// The same for entries 0 .. n-1 at once, action-major: action a of entry k at
// out[a * out_stride + k]. Equal to the entry-by-entry form to the last bit.
// With `as_released`, an entry of the level the flop solve releases
// (kReleasedLevel) without strategy sums reads as it will once
// release_regrets has folded its fallback into its sums (the fallback
// narrowed to single precision, or to a compact share, over its sum); the
// other levels keep their regrets and read as they are.
void average_strategy_rows(const CfrTables& tables, bool hero_side, std::uint8_t level, const TableRows& rows,
                           std::size_t n, double* out, std::size_t out_stride, bool as_released = false);

}  // namespace tevlo
