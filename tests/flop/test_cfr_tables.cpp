// The row forms of the table reads against their entry-by-entry definitions,
// to the last bit: the average strategies of whole rows and the fold that
// keeps a level's fallback strategies once its regrets are released. And
// fresh tables, zeroed on every core in pieces: all zero, a cancel heeded.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>

#include "engine_spots.h"
#include "flop/tables/cfr_tables.h"

namespace tevlo {
namespace {

// Tables of a small flop spot (two sizes, so nodes of two to four actions)
// filled with sums and regrets of every kind an entry meets: empty sums,
// sums at the floor, tiny and ordinary ones, negative and zero regrets; in
// compact storage, half floats of the same kinds (tiny sums read as empty).
engine_test::SpotPtr filled_spot(std::mt19937& rng, TableStorage storage = TableStorage::Standard) {
    const engine_test::Ranges r{{"AsAd", "KhQh", "6s5s", "9c9d", "JdTd", "AhKc", "7c6c"},
                                {"KdQd", "QcJc", "8h8d", "AcTc", "5d4d", "KsJs"}};
    auto s = engine_test::flop_spot({"Ts", "5h", "2c"}, r, 10, 30, {0.5, 1.0}, {0.75}, {0.5, 1.0});
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const auto sum_value = [&] {
        const unsigned kind = rng() % 6;
        return kind == 0 ? 0.0 : kind == 1 ? 1e-10 : kind == 2 ? 3e-9 * u(rng) : 50.0 * u(rng);
    };
    const auto regret_value = [&] {
        const unsigned kind = rng() % 4;
        return kind == 0 ? 0.0 : kind == 1 ? -u(rng) : kind == 2 ? 1e-19 : 10.0 * u(rng);
    };
    if (storage != TableStorage::Standard) s = engine_test::with_storage(std::move(s), storage);
    const auto half = [](double x) { return static_cast<std::uint16_t>(_cvtss_sh(static_cast<float>(x), 0)); };
    for (PlayerTables* p : {&s->tables.hero, &s->tables.villain})
        for (std::size_t l = 0; l < 3; ++l) {
            for (std::uint16_t& x : p->regret16[l]) x = half(regret_value());
            for (std::uint16_t& x : p->sum16[l]) x = half(sum_value());
            for (float& x : p->regret_scale[l]) x = 0.5f;
            for (float& x : p->sum_scale[l]) x = 0.25f;
            for (float& x : p->regret[l]) x = static_cast<float>(regret_value());
            for (double& x : p->sum[l]) x = sum_value();
            for (float& x : p->sum_narrow[l]) x = static_cast<float>(sum_value());
        }
    return s;
}

template <class Fn>
void for_each_rows(const engine_test::Spot& s, std::uint8_t level, Fn&& fn) {
    for (std::uint64_t node = 0; node < s.shapes.tree.nodes.size(); ++node) {
        if (s.shapes.level[node] != level || !has_table_rows(s.shapes.tree.nodes[node])) continue;
        const bool hero = std::get<Decision>(s.shapes.tree.nodes[node]).to_act == Player::Hero;
        for (std::uint64_t ctx = 0; ctx < s.deals.contexts(level); ++ctx)
            fn(hero, table_rows(s.shapes, s.deals, node, ctx));
    }
}

TEST(CfrTables, RowStrategiesEqualEntryStrategies) {
    for (TableStorage storage : {TableStorage::Standard, TableStorage::Compact}) {
    SCOPED_TRACE(storage == TableStorage::Compact ? "compact" : "standard");
    std::mt19937 rng(5);
    const auto s = filled_spot(rng, storage);
    ASSERT_TRUE(s->tables.narrow[2]);
    std::size_t rows_seen = 0, fallbacks_seen = 0;
    for (std::uint8_t level = 0; level < 3; ++level) {
        for_each_rows(*s, level, [&](bool hero, const TableRows& rows) {
            ++rows_seen;
            const std::size_t n = rows.stride, stride = n + 3;  // an output stride of its own
            std::vector<double> got(rows.actions * stride, -7.0);
            average_strategy_rows(s->tables, hero, level, rows, n, got.data(), stride);
            std::vector<double> want(rows.actions);
            for (std::uint32_t k = 0; k < n; ++k) {
                average_strategy_entry(s->tables, hero, level, rows, k, want);
                double total = 0.0;
                for (std::uint32_t a = 0; a < rows.actions; ++a) {
                    const std::uint64_t x = rows.offset + std::uint64_t{a} * rows.stride + k;
                    const PlayerTables& pt = s->tables.side(hero);
                    total += s->tables.compact() ? 1e9 * half_to_float(pt.sum16[level][x])
                             : level == 2        ? double(pt.sum_narrow[2][x])
                                                 : pt.sum[level][x];
                }
                fallbacks_seen += total > 1e-9 ? 0 : 1;
                for (std::uint32_t a = 0; a < rows.actions; ++a)
                    ASSERT_EQ(got[a * stride + k], want[a])
                        << "level " << int(level) << " entry " << k << " action " << a;
            }
            for (std::uint32_t a = 0; a < rows.actions; ++a)
                for (std::size_t k = n; k < stride; ++k)
                    ASSERT_EQ(got[a * stride + k], -7.0) << "written past the rows";
        });
    }
    EXPECT_GT(rows_seen, 100u);
    EXPECT_GT(fallbacks_seen, 100u);
    }
}

// After the release every entry reads the strategy it read before, as the
// fold stores it: the fallback narrowed to single precision where the sums
// were empty, the sums untouched elsewhere.
TEST(CfrTables, ReleasedRegretsLeaveTheirFallbackInTheSums) {
    std::mt19937 rng(11);
    auto s = filled_spot(rng);
    const CfrTables before = s->tables;
    release_regrets(s->shapes, s->deals, s->tables, 2);
    EXPECT_TRUE(s->tables.hero.regret[2].empty());
    EXPECT_TRUE(s->tables.villain.regret[2].empty());
    EXPECT_EQ(s->tables.hero.regret[1], before.hero.regret[1]);
    std::size_t folded = 0;
    for_each_rows(*s, 2, [&](bool hero, const TableRows& rows) {
        const TableVector<float>& old_sums = before.side(hero).sum_narrow[2];
        const TableVector<float>& new_sums = s->tables.side(hero).sum_narrow[2];
        std::vector<double> sigma(rows.actions);
        for (std::uint32_t k = 0; k < rows.stride; ++k) {
            double total = 0.0;
            for (std::uint32_t a = 0; a < rows.actions; ++a) total += old_sums[rows.offset + a * rows.stride + k];
            const bool empty = !(total > 1e-9);
            if (empty) {
                average_strategy_entry(before, hero, 2, rows, k, sigma);
                ++folded;
            }
            for (std::uint32_t a = 0; a < rows.actions; ++a) {
                const std::uint64_t x = rows.offset + std::uint64_t{a} * rows.stride + k;
                const float want = empty ? static_cast<float>(sigma[a]) : old_sums[x];
                ASSERT_EQ(new_sums[x], want) << "entry " << k << " action " << a;
            }
        }
    });
    EXPECT_GT(folded, 100u);
}

// Read as released, the rows of the level the flop solve releases give what
// they give once its regrets are released, in every storage; the other
// levels, whose regrets stay, read as they are (in single and compact
// storage they are narrow too, and a fold there would change a strategy the
// result shows where its sums are empty).
TEST(CfrTables, RowsReadAsReleasedEqualTheReleasedRows) {
    for (TableStorage storage : {TableStorage::Standard, TableStorage::Single, TableStorage::Compact}) {
    SCOPED_TRACE(storage == TableStorage::Compact ? "compact" : storage == TableStorage::Single ? "single" : "standard");
    std::mt19937 rng(8);
    const auto s = filled_spot(rng, storage);
    CfrTables released = s->tables;
    release_regrets(s->shapes, s->deals, released, kReleasedLevel);
    std::size_t empty_rows = 0;
    for (std::uint8_t level = 0; level < 3; ++level) {
        for_each_rows(*s, level, [&](bool hero, const TableRows& rows) {
            const std::size_t n = rows.stride;
            std::vector<double> got(rows.actions * n), want(rows.actions * n);
            average_strategy_rows(s->tables, hero, level, rows, n, got.data(), n, true);
            average_strategy_rows(released, hero, level, rows, n, want.data(), n);
            for (std::size_t x = 0; x < got.size(); ++x) ASSERT_EQ(got[x], want[x]) << "level " << int(level);
            for (std::uint32_t k = 0; k < n && level < kReleasedLevel; ++k) {
                double total = 0.0;
                for (std::uint32_t a = 0; a < rows.actions; ++a) total += entry_sum(s->tables, hero, level, rows, a, k);
                empty_rows += total > 0.0 ? 0 : 1;
            }
        });
    }
    EXPECT_GT(empty_rows, 10u) << "no entry of the first two levels without sums";
    }
}

// Told that no sum was ever added to, the release folds every entry without
// reading the sums, as it would after reading them all as zero.
TEST(CfrTables, ReleaseOfTablesNeverAveragedNeedNotReadTheSums) {
    std::mt19937 rng(3);
    auto s = filled_spot(rng);
    for (PlayerTables* p : {&s->tables.hero, &s->tables.villain})
        std::fill(p->sum_narrow[2].begin(), p->sum_narrow[2].end(), 0.0f);
    CfrTables read = s->tables;
    release_regrets(s->shapes, s->deals, read, 2, false);
    release_regrets(s->shapes, s->deals, s->tables, 2, true);
    EXPECT_EQ(s->tables.hero.sum_narrow[2], read.hero.sum_narrow[2]);
    EXPECT_EQ(s->tables.villain.sum_narrow[2], read.villain.sum_narrow[2]);
}

// Spans of a buffer of garbage, zeroed in pieces far smaller than the
// tables' so that they start and end off a piece's bounds, span several
// pieces or fit in one: each is zeroed whole, the bytes between them left as
// they were.
TEST(CfrTables, ZeroingInPiecesWritesEachSpanWholeAndNothingBeside) {
    constexpr std::size_t kPiece = 4096;
    struct Case {
        const char* name;
        std::size_t offset, size;  // in the buffer, whose start lies on a piece's bound
    };
    const Case cases[] = {
        {"one byte", 1, 1},
        {"a piece less one, from a bound", kPiece, kPiece - 1},
        {"a piece exactly, off the bounds", 3 * kPiece - 100, kPiece},
        {"a piece and one, over a bound", 5 * kPiece - 1, kPiece + 1},
        {"many pieces and a tail", 7 * kPiece + 13, 9 * kPiece + 17},
        {"empty", 18 * kPiece, 0},
    };
    constexpr std::byte kGarbage{0xab};
    std::vector<std::byte> memory(20 * kPiece + kPiece);
    const std::size_t start = (kPiece - reinterpret_cast<std::uintptr_t>(memory.data()) % kPiece) % kPiece;
    std::span<std::byte> buffer = std::span(memory).subspan(start, 20 * kPiece);
    std::fill(memory.begin(), memory.end(), kGarbage);
    std::vector<std::span<std::byte>> spans;
    for (const Case& c : cases) spans.push_back(buffer.subspan(c.offset, c.size));
    ASSERT_TRUE(zero_on_every_core(spans, kPiece));
    std::vector<bool> in_span(memory.size(), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t k = 0; k < c.size; ++k) {
            in_span[start + c.offset + k] = true;
            ASSERT_EQ(buffer[c.offset + k], std::byte{0}) << "byte " << k;
        }
    }
    for (std::size_t k = 0; k < memory.size(); ++k)
        ASSERT_TRUE(in_span[k] || memory[k] == kGarbage) << "byte " << k << " of the buffer, in no span, written";
}

// A cancel raised before the zeroing starts writes no piece, and new tables
// come back empty in every storage; without one, every entry of fresh tables
// reads zero, though made just after tables of garbage were let go (whose
// room the allocator may hand them).
TEST(CfrTables, NewTablesReadZeroAndACancelLeavesThemEmpty) {
    std::vector<std::byte> memory(64 * 1024, std::byte{0xab});
    const std::atomic<bool> cancel{true};
    const std::vector<std::span<std::byte>> spans{std::span(memory)};
    EXPECT_FALSE(zero_on_every_core(spans, 4096, &cancel));
    EXPECT_EQ(std::count(memory.begin(), memory.end(), std::byte{0xab}), static_cast<long>(memory.size()));

    const auto entries = [](const CfrTables& t) {
        std::size_t n = 0, nonzero = 0;
        for (const PlayerTables* p : {&t.hero, &t.villain})
            for (std::size_t l = 0; l < 3; ++l) {
                n += p->regret[l].size() + p->sum[l].size() + p->sum_narrow[l].size() + p->regret16[l].size() +
                     p->sum16[l].size();
                nonzero += std::count_if(p->regret[l].begin(), p->regret[l].end(), [](float x) { return x != 0.0f; });
                nonzero += std::count_if(p->sum[l].begin(), p->sum[l].end(), [](double x) { return x != 0.0; });
                nonzero +=
                    std::count_if(p->sum_narrow[l].begin(), p->sum_narrow[l].end(), [](float x) { return x != 0.0f; });
                nonzero += std::count_if(p->regret16[l].begin(), p->regret16[l].end(), [](auto x) { return x != 0; });
                nonzero += std::count_if(p->sum16[l].begin(), p->sum16[l].end(), [](auto x) { return x != 0; });
            }
        return std::pair{n, nonzero};
    };
    for (TableStorage storage : {TableStorage::Standard, TableStorage::Single, TableStorage::Compact}) {
        SCOPED_TRACE(static_cast<int>(storage));
        std::mt19937 rng(17);
        auto s = filled_spot(rng, storage);
        const auto [filled, filled_nonzero] = entries(s->tables);
        ASSERT_GT(filled_nonzero, 0u);
        s->tables = CfrTables{};
        s->tables = new_cfr_tables(s->shapes, s->deals, storage);
        EXPECT_EQ(entries(s->tables), std::pair(filled, std::size_t{0}));
        EXPECT_EQ(entries(new_cfr_tables(s->shapes, s->deals, storage, &cancel)), std::pair(std::size_t{0}, std::size_t{0}));
    }
}

}  // namespace
}  // namespace tevlo
