#include "app/bundle_store.h"

#include <mutex>
#include <type_traits>

#include "app/json_parse.h"
#include "app/json_writer.h"
#include "app/records_json.h"

namespace tevlo {
namespace {

template <class T>
struct Store {
    std::mutex mutex;
    std::optional<std::vector<T>> list;
};

// Process-wide and never destroyed, so a job thread still running at exit
// never meets a destroyed store.
Store<TurnPathBundle>& path_bundle_store() {
    static auto* s = new Store<TurnPathBundle>;
    return *s;
}
Store<RiverBundle>& river_bundle_store() {
    static auto* s = new Store<RiverBundle>;
    return *s;
}
Store<std::string>& river_card_store() {
    static auto* s = new Store<std::string>;
    return *s;
}

template <class T>
void replace(Store<T>& store, std::type_identity_t<std::optional<std::vector<T>>> list) {
    std::optional<std::vector<T>> old;
    {
        std::lock_guard lock(store.mutex);
        old = std::move(store.list);
        store.list = std::move(list);
    }
    // `old` is released here, outside the lock.
}

template <class T>
void write_store(JsonWriter& w, const Store<T>& store) {
    if (store.list) {
        write_json(w, *store.list);
    } else {
        json_null(w);
    }
}

ReadError read_card_list(const JsonValue& v, std::vector<std::string>& out) { return read_string_list(v, out); }

// Replaces one store from the document's value under `key`, when present.
template <class T>
void import_key(const JsonValue& doc, const char* key, Store<T>& store,
                ReadError (*read)(const JsonValue&, std::vector<T>&), std::string& errors) {
    const auto it = doc.find(key);
    if (it == doc.end()) return;
    if (it->is_null()) {
        replace(store, std::nullopt);
        return;
    }
    std::vector<T> list;
    if (ReadError err = read(*it, list)) {
        replace(store, std::nullopt);
        if (!errors.empty()) errors += "; ";
        errors += std::string("Import error in ") + key + " (store emptied): " + *err;
        return;
    }
    replace(store, std::optional<std::vector<T>>(std::move(list)));
}

}  // namespace

void replace_river_card_store(std::optional<std::vector<std::string>> cards) {
    replace(river_card_store(), std::move(cards));
}

void replace_path_bundle_store(std::optional<std::vector<TurnPathBundle>> bundles) {
    replace(path_bundle_store(), std::move(bundles));
}

void replace_river_bundle_store(std::optional<std::vector<RiverBundle>> bundles) {
    replace(river_bundle_store(), std::move(bundles));
}

BundleStoreSizes bundle_store_sizes() {
    auto& paths = path_bundle_store();
    auto& rivers = river_bundle_store();
    std::lock_guard lock_paths(paths.mutex);
    std::lock_guard lock_rivers(rivers.mutex);
    return {paths.list ? paths.list->size() : 0, rivers.list ? rivers.list->size() : 0};
}

std::string export_flop_bundles_reply() {
    auto& paths = path_bundle_store();
    auto& rivers = river_bundle_store();
    auto& cards = river_card_store();
    JsonWriter w;
    w.floats = FloatForm::Widened;
    {
        std::lock_guard lock_paths(paths.mutex);
        std::lock_guard lock_rivers(rivers.mutex);
        std::lock_guard lock_cards(cards.mutex);
        json_begin_object(w);
        json_key(w, "path_bundles");
        write_store(w, paths);
        json_key(w, "river_bundles");
        write_store(w, rivers);
        json_key(w, "river_cards");
        write_store(w, cards);
        json_end_object(w);
    }
    std::string reply;
    reply.reserve(w.out.size() + w.out.size() / 8 + 2);
    append_json_string(reply, w.out);
    return reply;
}

std::optional<std::string> import_flop_bundles(const std::string& data) {
    const JsonResult<JsonValue> parsed = parse_json(data);
    if (!parsed.ok()) return "Parse error: " + parsed.error;
    const JsonValue& doc = *parsed.value;
    if (!doc.is_object()) return std::nullopt;
    std::string errors;
    import_key(doc, "path_bundles", path_bundle_store(), read_turn_path_bundle_list, errors);
    import_key(doc, "river_bundles", river_bundle_store(), read_river_bundle_list, errors);
    import_key(doc, "river_cards", river_card_store(), read_card_list, errors);
    if (errors.empty()) return std::nullopt;
    return errors;
}

std::optional<TurnPathBundle> get_flop_path_bundle(std::uint64_t path_index) {
    auto& store = path_bundle_store();
    std::lock_guard lock(store.mutex);
    if (!store.list || path_index >= store.list->size()) return std::nullopt;
    return (*store.list)[path_index];
}

std::optional<RiverBundle> get_flop_river_bundle(const std::vector<std::string>& path_keys,
                                                 const std::string& turn_card) {
    std::size_t card_index = 0;
    {
        auto& cards = river_card_store();
        std::lock_guard lock(cards.mutex);
        if (!cards.list) return std::nullopt;
        const auto& list = *cards.list;
        std::size_t i = 0;
        while (i < list.size() && list[i] != turn_card) ++i;
        if (i == list.size()) return std::nullopt;
        card_index = i;
    }
    auto& paths = path_bundle_store();
    std::lock_guard lock(paths.mutex);
    if (!paths.list) return std::nullopt;
    for (const TurnPathBundle& bundle : *paths.list) {
        if (bundle.path_keys != path_keys) continue;
        if (card_index < bundle.river_bundles.size()) return bundle.river_bundles[card_index];
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<RiverBundle> get_flop_river_bundles() {
    auto& store = river_bundle_store();
    std::lock_guard lock(store.mutex);
    return store.list ? *store.list : std::vector<RiverBundle>{};
}

}  // namespace tevlo
