/*
 * Derives the per-node data behind the result rows. A RowFrame carries each player's reach in the
 * unit order of its context, plus a per-combo product of action frequencies. root_frame starts
 * them, child_frames follows decision edges under the average strategies, and dealt_frame carries
 * them across a dealt card into the child context. frame_rows reads strategies and recorded EVs
 * into rows at a frame. fill_equity sums win and meet over every completing board, and follow_keys
 * replays an action-key path down to the next chance node.
 */
#include "flop/results/node_rows.h"

#include <cmath>
#include <limits>

#include "common/worker_pool.h"
#include "flop/results/strategy_rows.h"

namespace tevlo {
namespace {

// Position of each combo among the context's units; -1 when not live.
std::vector<std::int32_t> unit_positions(const RowSource& src, bool hero, const At& at, std::size_t combos) {
    // Inverts the context's unit-to-combo id list, and any combo absent from it stays -1.
    std::vector<std::int32_t> pos(combos, -1);
    const UnitLevel& u = src.e.units.level(hero, at.level);
    const std::uint32_t off = u.offset(at.ctx), n = u.count(at.ctx);
    for (std::uint32_t k = 0; k < n; ++k) pos[u.id[off + k]] = static_cast<std::int32_t>(k);
    return pos;
}

// Win and meet sums per unit over every complete board at or below a context.
void runout_sums(const Engine& e, bool side, const At& at, std::span<const double> opp_reach, std::span<double> win,
                 std::span<double> meet) {
    // At the last level the board is complete, so the unit products give the sums directly.
    if (at.level + 1 == e.deals.levels) {
        unit_products(e, side, at, opp_reach, win, meet);
        return;
    }
    // Zeroed first because each card's part is added in below.
    std::fill(win.begin(), win.end(), 0.0);
    std::fill(meet.begin(), meet.end(), 0.0);
    const std::uint8_t level = static_cast<std::uint8_t>(at.level + 1);
    // Level 1 children are the first dealt cards, while deeper levels deal second_count cards per
    // context.
    const std::uint64_t n = level == 1 ? e.deals.first_cards.size() : e.deals.second_count;
    const UnitLevel& own = e.units.level(side, level);
    const UnitLevel& opp = e.units.level(!side, level);
    struct Part {
        std::vector<double> win, meet;
    };
    // One part per dealt card, added in card order.
    std::vector<Part> parts = parallel_map<Part>(n, [&](std::size_t k) {
        const At child{0, level, child_context(e.deals, at.level, at.ctx, k)};
        // The opponent's reach is regathered into the child context's unit order, which drops the
        // combos the card kills.
        std::vector<double> r(opp.count(child.ctx));
        gather_reach(opp, child.ctx, opp_reach, r);
        Part p{std::vector<double>(own.count(child.ctx)), std::vector<double>(own.count(child.ctx))};
        runout_sums(e, side, child, r, p.win, p.meet);
        return p;
    });
    const DealWeights& w = e.deals.deal[level];
    // Each card's sums weigh 1 when deals are by class and 1 / divisor otherwise; with a divisor
    // of 4, for example, every card adds a quarter of its sums.
    const double card = w.by_class ? 1.0 : 1.0 / w.divisor;
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::uint64_t ctx = child_context(e.deals, at.level, at.ctx, k);
        scatter_values(own, ctx, parts[k].win, card, win);
        scatter_values(own, ctx, parts[k].meet, card, meet);
    }
}

std::vector<float> ones(std::size_t n) { return std::vector<float>(n, 1.0f); }

}  // namespace

RowFrame root_frame(const RowSource& src) {
    RowFrame f;
    // Level 0 has the single context 0.
    f.at = At{src.e.shapes.tree.root, 0, 0};
    const auto rh = root_reach(src.e, true), rv = root_reach(src.e, false);
    f.hero_reach.assign(rh.begin(), rh.end());
    f.villain_reach.assign(rv.begin(), rv.end());
    // Products start at 1 for every combo and are in combo order, not unit order.
    f.hero_product = ones(src.hero_texts.size());
    f.villain_product = ones(src.villain_texts.size());
    return f;
}

std::vector<RowFrame> child_frames(const RowSource& src, const RowFrame& f) {
    std::vector<RowFrame> out;
    const auto* d = std::get_if<Decision>(&src.e.shapes.tree.nodes[f.at.node]);
    // Only decision nodes have child frames, so chance and terminal nodes give none.
    if (d == nullptr) return out;
    const bool hero = d->to_act == Player::Hero;
    const std::size_t na = d->edges.size();
    const TableRows rows = table_rows(src.e.shapes, src.e.deals, f.at.node, f.at.ctx);
    const std::vector<double>& reach = hero ? f.hero_reach : f.villain_reach;
    const UnitLevel& u = src.e.units.level(hero, f.at.level);
    const std::uint32_t off = u.offset(f.at.ctx);
    // sigma holds one row of na frequencies per acting unit, with unit k at offset k * na.
    std::vector<double> sigma(reach.size() * na);
    for (std::size_t k = 0; k < reach.size(); ++k)
        average_strategy_entry(src.t, hero, f.at.level, rows, static_cast<std::uint32_t>(k),
                               std::span<double>(sigma).subspan(k * na, na));
    for (std::size_t a = 0; a < na; ++a) {
        const Edge& e = d->edges[a];
        // Fold edges get no frame, but the token still records the edge index a, so tokens always
        // index the node's edges.
        if (e.action.kind == ActionKind::Fold) continue;
        RowFrame c{At{e.child, f.at.level, f.at.ctx}, f.hero_reach, f.villain_reach, f.hero_product,
                   f.villain_product, f.tokens, f.keys, f.depth + 1};
        c.tokens.push_back(static_cast<std::uint32_t>(a));
        c.keys.push_back(action_key(e.action));
        // Only the acting player's reach and product change, and the other player's are copied
        // through unchanged.
        std::vector<double>& r = hero ? c.hero_reach : c.villain_reach;
        std::vector<float>& p = hero ? c.hero_product : c.villain_product;
        // Combos not live here keep a product of 0 below (they cannot be here).
        std::vector<float> next(p.size(), 0.0f);
        for (std::size_t k = 0; k < r.size(); ++k) {
            const double freq = sigma[k * na + a];
            // Reach stays in unit order while the product is rewritten by combo id.
            r[k] *= freq;
            const std::uint16_t id = u.id[off + k];
            next[id] = p[id] * static_cast<float>(freq);
        }
        p = std::move(next);
        out.push_back(std::move(c));
    }
    return out;
}

RowFrame dealt_frame(const RowSource& src, const RowFrame& chance, std::uint64_t ordinal) {
    const auto& c = std::get<Chance>(src.e.shapes.tree.nodes[chance.at.node]);
    const std::uint8_t level = static_cast<std::uint8_t>(chance.at.level + 1);
    RowFrame f;
    // The ordinal picks both the tree child and the child deal context.
    f.at = At{c.children[ordinal], level, child_context(src.e.deals, chance.at.level, chance.at.ctx, ordinal)};
    for (bool hero : {true, false}) {
        const UnitLevel& u = src.e.units.level(hero, level);
        std::vector<double>& r = hero ? f.hero_reach : f.villain_reach;
        r.resize(u.count(f.at.ctx));
        // Reach is regathered into the child context's unit order.
        gather_reach(u, f.at.ctx, hero ? chance.hero_reach : chance.villain_reach, r);
    }
    // Combos the dealt card kills cannot be below it.
    for (bool hero : {true, false}) {
        const std::vector<float>& from = hero ? chance.hero_product : chance.villain_product;
        std::vector<float>& p = hero ? f.hero_product : f.villain_product;
        // Products start at 0 so combos not live at the child context end at 0, while live ones
        // keep the chance node's product.
        p.assign(from.size(), 0.0f);
        const UnitLevel& u = src.e.units.level(hero, level);
        for (std::uint32_t k = 0; k < u.count(f.at.ctx); ++k) {
            const std::uint16_t id = u.id[u.offset(f.at.ctx) + k];
            p[id] = from[id];
        }
    }
    f.tokens = chance.tokens;
    // The kDealtCard bit marks this token as a dealt-card ordinal, keeping it apart from edge
    // indices.
    f.tokens.push_back(kDealtCard | static_cast<std::uint32_t>(ordinal));
    return f;
}

std::optional<RowFrame> follow_keys(const RowSource& src, RowFrame f, std::span<const std::string> keys) {
    std::size_t k = 0;
    while (true) {
        const TreeNode& n = src.e.shapes.tree.nodes[f.at.node];
        // A chance node ends the walk even when keys are left over.
        if (std::holds_alternative<Chance>(n)) return f;
        const auto* d = std::get_if<Decision>(&n);
        // Both a terminal node and a decision reached after the last key fail.
        if (d == nullptr || k == keys.size()) return std::nullopt;
        std::optional<RowFrame> next;
        // The first child whose last key matches is taken, and fold edges cannot be followed
        // because child_frames leaves them out.
        for (RowFrame& c : child_frames(src, f))
            if (c.keys.back() == keys[k]) {
                next = std::move(c);
                break;
            }
        if (!next) return std::nullopt;
        f = std::move(*next);
        ++k;
    }
}

std::vector<ComboResult> frame_rows(const RowSource& src, const RowFrame& f, bool hero,
                                    std::span<const std::string> keys, const ActionEvRecorder* evs) {
    const std::size_t k = keys.size();
    if (k == 0) return {};
    const std::span<const std::string> texts = hero ? src.hero_texts : src.villain_texts;
    std::vector<ComboResult> rows(texts.size());
    const auto* d = std::get_if<Decision>(&src.e.shapes.tree.nodes[f.at.node]);
    const bool acts = d != nullptr && (d->to_act == Player::Hero) == hero;
    const float uniform = 1.0f / static_cast<float>(k);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t c = 0; c < rows.size(); ++c) {
        rows[c].combo = texts[c];
        rows[c].actions.reserve(k);
        // By default every action gets 1/k, for example 0.25 with four keys, and a NaN EV. These
        // defaults remain for the side not acting, at non-decision nodes, and for combos not live
        // here.
        for (const std::string& key : keys) rows[c].actions.push_back({key, uniform, nan});
    }
    if (!acts) return rows;

    const std::size_t na = d->edges.size();
    // Keys beyond the node's edges get frequency 0, and edges beyond the keys are not shown.
    const std::size_t m = std::min(na, k);
    const TableRows tr = table_rows(src.e.shapes, src.e.deals, f.at.node, f.at.ctx);
    const std::vector<std::int32_t> pos = unit_positions(src, hero, f.at, texts.size());
    const std::vector<double>* ev = nullptr;
    if (evs != nullptr) {
        // EVs are looked up by the frame's token path, and without a recorded entry they stay NaN.
        const auto it = evs->evs.find(f.tokens);
        if (it != evs->evs.end()) ev = &it->second;
    }
    const std::size_t n = src.e.units.level(hero, f.at.level).count(f.at.ctx);
    std::vector<double> sigma(na);
    for (std::size_t c = 0; c < rows.size(); ++c) {
        if (pos[c] < 0) continue;
        average_strategy_entry(src.t, hero, f.at.level, tr, static_cast<std::uint32_t>(pos[c]), sigma);
        for (std::size_t a = 0; a < k; ++a) {
            ActionResult& r = rows[c].actions[a];
            r.frequency = a < m ? static_cast<float>(sigma[a]) : 0.0f;
            // The recorded EV list is action-major over the context's n units, so action a of unit
            // p sits at a * n + p.
            if (ev != nullptr && a < m) r.ev = static_cast<float>((*ev)[a * n + static_cast<std::size_t>(pos[c])]);
        }
    }
    return rows;
}

void fill_equity(const RowSource& src, const At& at, bool hero, std::span<const double> opponent_reach,
                 std::vector<ComboResult>& rows) {
    const std::size_t n = src.e.units.level(hero, at.level).count(at.ctx);
    std::vector<double> win(n), meet(n);
    runout_sums(src.e, hero, at, opponent_reach, win, meet);
    const std::vector<std::int32_t> pos = unit_positions(src, hero, at, rows.size());
    for (std::size_t c = 0; c < rows.size(); ++c) {
        const std::int32_t p = pos[c];
        // A combo that is not live here, or that meets at most 1e-9 of the opponent's reach, gets
        // 0.5.
        rows[c].equity = p >= 0 && meet[p] > 1e-9 ? static_cast<float>(win[p] / meet[p]) : 0.5f;
    }
}

std::vector<double> unit_weights(const RowSource& src, bool hero, const At& at, std::span<const double> per_combo) {
    const UnitLevel& u = src.e.units.level(hero, at.level);
    std::vector<double> out(u.count(at.ctx));
    // per_combo must cover every combo id live at the context.
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = per_combo[u.id[u.offset(at.ctx) + k]];
    return out;
}

ActionEvRecorder record_action_evs(const RowSource& src, const RowFrame& f, std::uint8_t below_level) {
    ActionEvRecorder rec;
    rec.below_level = below_level;
    std::vector<double> vh(f.hero_reach.size()), vv(f.villain_reach.size());
    // The node values vh and vv are discarded, and only the EVs the walk writes into rec are
    // returned.
    strategy_values(src.e, src.t, f.at, f.hero_reach, f.villain_reach, vh, vv, &rec, f.tokens);
    return rec;
}

}  // namespace tevlo
