/*
 * Estimates the heap memory that result records hold by adding, level by level, each vector's
 * capacity times its element size and each long string's buffer. A vector's own count already
 * covers its elements' inline parts, so each nested record adds only what its members point to.
 */
#include "common/record_bytes.h"

namespace tevlo {
namespace {

// Short texts live inside the string record itself.
std::uint64_t text_bytes(const std::string& s) {
    // A string whose capacity exceeds a default-constructed string's capacity is counted as a heap
    // buffer of capacity plus one terminator byte; for example, capacity 30 counts 31 bytes, while
    // a string within the inline capacity counts 0.
    return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0;
}

template <class T>
std::uint64_t list_bytes(const std::vector<T>& v) {
    return static_cast<std::uint64_t>(v.capacity()) * sizeof(T);
}

std::uint64_t texts_bytes(const std::vector<std::string>& v) {
    std::uint64_t b = list_bytes(v);
    for (const std::string& s : v) b += text_bytes(s);
    return b;
}

std::uint64_t rows_bytes(const std::vector<ComboResult>& rows) {
    std::uint64_t b = list_bytes(rows);
    for (const ComboResult& r : rows) {
        b += text_bytes(r.combo) + list_bytes(r.actions);
        for (const ActionResult& a : r.actions) b += text_bytes(a.action);
    }
    return b;
}

std::uint64_t river_bundle_bytes(const RiverBundle& r) {
    std::uint64_t b = rows_bytes(r.hero) + rows_bytes(r.villain) + rows_bytes(r.hero_facing_bet) +
                      list_bytes(r.hero_facing_bet_by_bet) + list_bytes(r.villain_facing_bet_by_bet) +
                      texts_bytes(r.action_keys) + list_bytes(r.river_node_strategies);
    // The two per-bet tables are lists of row lists: the line above counted their inner vectors'
    // headers, and these loops add each inner list's rows.
    for (const auto* by_bet : {&r.hero_facing_bet_by_bet, &r.villain_facing_bet_by_bet})
        for (const auto& rows : *by_bet) b += rows_bytes(rows);
    for (const TurnNodeStrategy& n : r.river_node_strategies)
        b += texts_bytes(n.path_keys) + texts_bytes(n.action_keys) + rows_bytes(n.combos) +
             list_bytes(n.hero_weights) + list_bytes(n.villain_weights);
    return b;
}

}  // namespace

std::uint64_t held_bytes(const std::vector<RiverBundle>& bundles) {
    std::uint64_t b = list_bytes(bundles);
    for (const RiverBundle& r : bundles) b += river_bundle_bytes(r);
    return b;
}

std::uint64_t held_bytes(const std::vector<TurnPathBundle>& bundles) {
    std::uint64_t b = list_bytes(bundles);
    for (const TurnPathBundle& p : bundles) b += texts_bytes(p.path_keys) + held_bytes(p.river_bundles);
    return b;
}

std::uint64_t held_bytes(const std::vector<std::string>& texts) { return texts_bytes(texts); }

}  // namespace tevlo
