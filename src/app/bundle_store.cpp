#include "app/bundle_store.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>

#include "app/json_parse.h"
#include "app/json_scan.h"
#include "app/json_writer.h"
#include "app/records_json.h"
#include "app/retained_solves.h"
#include "common/record_bytes.h"
#include "common/memory_info.h"

namespace tevlo {
namespace {

template <class T>
struct Store {
    std::mutex mutex;
    std::optional<std::vector<T>> list;
    std::uint64_t bytes = 0;  // what `list` holds, counted as it came in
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

// Fills are made one at a time under `fill`, and exports hold it too, so that
// an export writes the stores as one fill left them; `mutex` guards the identity.
struct StoreFills {
    std::mutex fill;
    std::mutex mutex;
    std::optional<std::string> identity;
    std::uint64_t fills = 0;
};

StoreFills& store_fills() {
    static auto* f = new StoreFills;
    return *f;
}

// Called with `fill` held: the stores are about to change. Returns the fill's number.
std::uint64_t begin_fill() {
    auto& f = store_fills();
    std::lock_guard lock(f.mutex);
    f.identity.reset();
    return ++f.fills;
}

void end_fill(std::string identity) {
    auto& f = store_fills();
    std::lock_guard lock(f.mutex);
    f.identity = std::move(identity);
}

template <class T>
void replace(Store<T>& store, std::type_identity_t<std::optional<std::vector<T>>> list) {
    std::optional<std::vector<T>> old;
    const std::uint64_t bytes = list ? held_bytes(*list) : 0;
    {
        std::lock_guard lock(store.mutex);
        old = std::move(store.list);
        store.list = std::move(list);
        store.bytes = bytes;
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

// Where a value's text lies in the writer's output.
struct TextSpan {
    std::size_t begin = 0, end = 0;
};

// One path bundle, noting where its river bundles are written.
TextSpan write_path_bundle_noting_rivers(JsonWriter& w, const TurnPathBundle& bundle) {
    // The fields as write_json writes a path bundle.
    json_begin_object(w);
    json_key(w, "path_keys");
    write_json(w, bundle.path_keys);
    json_key(w, "river_bundles");
    const std::size_t begin = w.out.size();
    write_json(w, bundle.river_bundles);
    const TextSpan span{begin, w.out.size()};
    json_end_object(w);
    return span;
}

// Runs work(worker, i) for every i below n, spread over up to eight threads
// (worker k takes k, k + workers, ...); the first exception is thrown again.
template <class Work>
void over_bundles(std::size_t n, Work&& work) {
    const std::size_t workers =
        std::min<std::size_t>(n, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8));
    std::vector<std::exception_ptr> errors(workers);
    auto share = [&](std::size_t k) {
        try {
            for (std::size_t i = k; i < n; i += workers) work(k, i);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < workers; ++k) {
        try {
            threads.emplace_back(share, k);
        } catch (...) {
            share(k);  // no thread to be had: this one does that share too
        }
    }
    if (workers > 0) share(0);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

// The path bundle store, noting where the first bundle's river bundles are
// written. The bundles are written by several threads, each into a text of its
// own: joined in order with commas they are the very text one writer gives,
// and a large flop's export takes a fraction of the time.
std::optional<TextSpan> write_path_bundles(JsonWriter& w, const Store<TurnPathBundle>& store) {
    if (!store.list) {
        json_null(w);
        return std::nullopt;
    }
    const std::vector<TurnPathBundle>& list = *store.list;
    if (list.size() < 2) {
        std::optional<TextSpan> first_rivers;
        json_begin_array(w);
        for (const TurnPathBundle& bundle : list) first_rivers = write_path_bundle_noting_rivers(w, bundle);
        json_end_array(w);
        return first_rivers;
    }
    std::vector<std::string> parts(list.size());
    TextSpan first_in_part;
    over_bundles(list.size(), [&](std::size_t, std::size_t i) {
        JsonWriter one;
        one.floats = w.floats;
        if (i == 0)
            first_in_part = write_path_bundle_noting_rivers(one, list[i]);
        else
            write_json(one, list[i]);
        parts[i] = std::move(one.out);
    });
    std::size_t size = 2 + list.size();
    for (const std::string& p : parts) size += p.size();
    // The parts joined, and the reply that quotes the whole text.
    ensure_memory_for(size + size + size / 8);
    // The list is the value of the key just written.
    w.after_key = false;
    w.out.reserve(w.out.size() + size);
    w.out.push_back('[');
    const std::size_t first_at = w.out.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) w.out.push_back(',');
        w.out.append(parts[i]);
        std::string().swap(parts[i]);
    }
    w.out.push_back(']');
    return TextSpan{first_at + first_in_part.begin, first_at + first_in_part.end};
}

// A key that documents of an earlier version wrote in place of the river
// bundles when they repeated those of a path bundle, with its position.
constexpr const char* kRiversOfPath = "river_bundles_of_path";

constexpr const char* kNotADocument =
    "Not a flop bundle document: the data must be a JSON object holding \"path_bundles\", \"river_bundles\" or "
    "\"river_cards\"";

// What a document says about a store: nothing (left as it is), null (emptied)
// or a list.
template <class T>
using StoreValue = std::optional<std::optional<std::vector<T>>>;

struct ImportedStores {
    StoreValue<TurnPathBundle> paths;
    StoreValue<RiverBundle> rivers;
    StoreValue<std::string> cards;
    std::optional<std::uint64_t> rivers_of_path;
    std::string errors;
};

void add_error(ImportedStores& d, std::string_view key, const std::string& error) {
    if (!d.errors.empty()) d.errors += "; ";
    d.errors += std::string("Import error in ") + std::string(key) + ": " + error;
}

// Said after an import that was refused: no store was touched.
constexpr std::string_view kStoresAsTheyWere = "; the flop bundles are as they were";

// A store's value in a well-formed document, read straight from its text.
template <class T>
bool scan_store(JsonScan& s, StoreValue<T>& out, bool (*scan)(JsonScan&, std::vector<T>&)) {
    if (out) return s.give_up();  // a key given twice: the full reader decides
    if (s.null()) {
        out.emplace();
        return true;
    }
    std::vector<T> list;
    if (!scan(s, list)) return false;
    out.emplace(std::move(list));
    return true;
}

std::string_view without_leading_blanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    return text.substr(i);
}

// A path bundle as write_json writes it (anything else is left to the full
// reader); `rivers` receives the text of its river bundles, a view into
// `text`, the text `s` reads.
bool scan_path_bundle(JsonScan& s, std::string_view text, TurnPathBundle& out, std::string_view& rivers) {
    if (!s.begin_object()) return false;
    bool keys = false, bundles = false;
    for (bool first = true; s.next('}', first);) {
        std::string_view key;
        if (!s.key(key)) return false;
        if (key == "path_keys" && !keys) {
            keys = true;
            if (!scan_string_list(s, out.path_keys)) return false;
        } else if (key == "river_bundles" && !bundles) {
            bundles = true;
            const std::size_t begin = s.offset();
            if (!scan_river_bundle_list(s, out.river_bundles)) return false;
            rivers = without_leading_blanks(text.substr(begin, s.offset() - begin));
        } else {
            return s.give_up();
        }
    }
    if (s.failed()) return false;
    return keys && bundles ? true : s.give_up();
}

bool scan_path_bundles(JsonScan& s, std::string_view text, StoreValue<TurnPathBundle>& out,
                       std::string_view& first_rivers) {
    if (out) return s.give_up();  // a key given twice: the full reader decides
    if (s.null()) {
        out.emplace();
        return true;
    }
    if (!s.begin_array()) return false;
    std::vector<TurnPathBundle> list;
    std::string_view rivers;
    for (bool first = true; s.next(']', first);) {
        TurnPathBundle bundle;
        if (!scan_path_bundle(s, text, bundle, list.empty() ? first_rivers : rivers)) return false;
        list.push_back(std::move(bundle));
    }
    if (s.failed()) return false;
    out.emplace(std::move(list));
    return true;
}

// The fast road for documents this program wrote; nothing when the text asks
// for anything the full reader has to judge.
std::optional<ImportedStores> scan_document(std::string_view text) {
    // The scan restarts after a value it takes without reading; `scanned` is
    // the text the current scan reads.
    std::string_view scanned = text;
    JsonScan s(scanned);
    ImportedStores d;
    std::string_view first_rivers;  // the text of the first path bundle's river bundles
    if (!s.begin_object()) return std::nullopt;
    for (bool first = true; s.next('}', first);) {
        std::string_view key;
        if (!s.key(key)) return std::nullopt;
        bool ok = false;
        if (key == "path_bundles") {
            ok = scan_path_bundles(s, scanned, d.paths, first_rivers);
        } else if (key == "river_bundles") {
            // After a flop solve the river bundles are those of the first path
            // bundle, in the same text: copied rather than read again.
            const std::string_view value = without_leading_blanks(scanned.substr(s.offset()));
            if (!d.rivers && !first_rivers.empty() && value.starts_with(first_rivers)) {
                d.rivers.emplace((**d.paths).front().river_bundles);
                scanned = value.substr(first_rivers.size());
                s = JsonScan(scanned);
                ok = true;
            } else {
                ok = scan_store(s, d.rivers, scan_river_bundle_list);
            }
        } else if (key == "river_cards") {
            ok = scan_store(s, d.cards, scan_string_list);
        } else if (key == kRiversOfPath && !d.rivers_of_path) {
            ok = s.count(d.rivers_of_path.emplace());
        }
        if (!ok) return std::nullopt;
    }
    if (!s.at_end()) return std::nullopt;
    return d;
}

// The full reader: every key present is read, a value that does not decode
// is named in the errors.
template <class T>
void read_store(const JsonValue& doc, const char* key, StoreValue<T>& out,
                ReadError (*read)(const JsonValue&, std::vector<T>&), ImportedStores& d) {
    const auto it = doc.find(key);
    if (it == doc.end()) return;
    out.emplace();
    if (it->is_null()) return;
    std::vector<T> list;
    if (ReadError err = read(*it, list)) return add_error(d, key, *err);
    out->emplace(std::move(list));
}

ImportedStores read_document(const JsonValue& doc) {
    ImportedStores d;
    read_store(doc, "path_bundles", d.paths, read_turn_path_bundle_list, d);
    read_store(doc, "river_bundles", d.rivers, read_river_bundle_list, d);
    read_store(doc, "river_cards", d.cards, read_string_list, d);
    if (const auto it = doc.find(kRiversOfPath); it != doc.end()) {
        std::uint64_t k = 0;
        if (ReadError err = read_count(*it, k)) {
            d.rivers.emplace();
            add_error(d, kRiversOfPath, *err);
        } else {
            d.rivers_of_path = k;
        }
    }
    return d;
}

// The river bundles a reference stands for: a copy of those of the path
// bundle it names in the same document.
void resolve_rivers_of_path(ImportedStores& d) {
    if (!d.rivers_of_path) return;
    const std::uint64_t k = *d.rivers_of_path;
    if (d.paths && *d.paths && k < (*d.paths)->size()) {
        d.rivers.emplace((**d.paths)[k].river_bundles);
        return;
    }
    d.rivers.emplace();
    add_error(d, kRiversOfPath, "the document holds no path bundle " + std::to_string(k));
}

template <class T>
void apply(Store<T>& store, StoreValue<T>& value) {
    if (value) replace(store, std::move(*value));
}

}  // namespace

void replace_river_card_store(std::optional<std::vector<std::string>> cards) {
    std::lock_guard fill(store_fills().fill);
    begin_fill();
    replace(river_card_store(), std::move(cards));
}

void replace_path_bundle_store(std::optional<std::vector<TurnPathBundle>> bundles) {
    std::lock_guard fill(store_fills().fill);
    begin_fill();
    replace(path_bundle_store(), std::move(bundles));
}

void replace_river_bundle_store(std::optional<std::vector<RiverBundle>> bundles) {
    std::lock_guard fill(store_fills().fill);
    begin_fill();
    replace(river_bundle_store(), std::move(bundles));
}

FlopBundleStoreIdentity flop_bundle_store_identity() {
    auto& f = store_fills();
    std::lock_guard lock(f.mutex);
    return {f.identity, f.fills};
}

std::string fill_flop_bundle_stores(std::optional<std::string> identity, std::vector<std::string> cards,
                                    std::vector<TurnPathBundle> paths, std::vector<RiverBundle> rivers) {
    std::lock_guard fill(store_fills().fill);
    const std::uint64_t n = begin_fill();
    replace(river_card_store(), std::move(cards));
    replace(path_bundle_store(), std::move(paths));
    replace(river_bundle_store(), std::move(rivers));
    std::string name = identity ? std::move(*identity) : process_identity("f", n);
    end_fill(name);
    return name;
}

std::uint64_t flop_bundle_store_bytes() {
    // Locked in the stores' order, as every reader of several does.
    auto& paths = path_bundle_store();
    auto& rivers = river_bundle_store();
    auto& cards = river_card_store();
    std::lock_guard lock_paths(paths.mutex);
    std::lock_guard lock_rivers(rivers.mutex);
    std::lock_guard lock_cards(cards.mutex);
    return paths.bytes + rivers.bytes + cards.bytes;
}

BundleStoreSizes bundle_store_sizes() {
    auto& paths = path_bundle_store();
    auto& rivers = river_bundle_store();
    std::lock_guard lock_paths(paths.mutex);
    std::lock_guard lock_rivers(rivers.mutex);
    return {paths.list ? paths.list->size() : 0, rivers.list ? rivers.list->size() : 0};
}

namespace {

// The export, with `fill` held by the caller: no fill runs meanwhile, so the
// three stores are written as one fill left them.
std::string export_held_stores() {
    auto& paths = path_bundle_store();
    auto& rivers = river_bundle_store();
    auto& cards = river_card_store();
    JsonWriter w;
    w.floats = FloatForm::Shortest;
    {
        std::lock_guard lock_paths(paths.mutex);
        std::lock_guard lock_rivers(rivers.mutex);
        std::lock_guard lock_cards(cards.mutex);
        json_begin_object(w);
        json_key(w, "path_bundles");
        const std::optional<TextSpan> first_rivers = write_path_bundles(w, paths);
        json_key(w, "river_bundles");
        // A flop solve's river bundles are those of its first path bundle:
        // their text is copied.
        if (first_rivers && rivers.list && *rivers.list == paths.list->front().river_bundles) {
            json_repeat(w, first_rivers->begin, first_rivers->end);
        } else {
            write_store(w, rivers);
        }
        json_key(w, "river_cards");
        write_store(w, cards);
        json_end_object(w);
    }
    std::string reply;
    reply.reserve(w.out.size() + w.out.size() / 8 + 2);
    append_json_string(reply, w.out);
    return reply;
}

// The length of a river bundle list's text: each bundle written and
// dropped in turn, by several threads.
std::uint64_t river_list_length(const std::vector<RiverBundle>& list) {
    std::vector<std::uint64_t> lengths(list.size());
    over_bundles(list.size(), [&](std::size_t, std::size_t i) {
        JsonWriter one;
        write_json(one, list[i]);
        lengths[i] = one.out.size();
    });
    std::uint64_t n = 2 + (list.empty() ? 0 : list.size() - 1);
    for (std::uint64_t l : lengths) n += l;
    return n;
}

template <class T>
std::uint64_t written_length(const T& value) {
    JsonWriter w;
    write_json(w, value);
    return w.out.size();
}

// The export's text length, as export_held_stores writes it, measured with
// `fill` held by the caller and kept until the next fill: the text of one
// river bundle is the most it holds at once.
std::uint64_t held_export_length() {
    static std::uint64_t measured_fill = 0, measured = 0;  // guarded by `fill`
    auto& f = store_fills();
    std::uint64_t fills = 0;
    {
        std::lock_guard lock(f.mutex);
        fills = f.fills;
    }
    if (measured_fill == fills + 1) return measured;
    auto& paths = path_bundle_store();
    auto& rivers = river_bundle_store();
    auto& cards = river_card_store();
    std::lock_guard lock_paths(paths.mutex);
    std::lock_guard lock_rivers(rivers.mutex);
    std::lock_guard lock_cards(cards.mutex);
    // The keys and punctuation, with the three values null (four bytes each).
    JsonWriter skeleton;
    json_begin_object(skeleton);
    for (const char* key : {"path_bundles", "river_bundles", "river_cards"}) {
        json_key(skeleton, key);
        json_null(skeleton);
    }
    json_end_object(skeleton);
    std::uint64_t n = skeleton.out.size() - 12;
    std::uint64_t first_rivers = 4;
    if (paths.list) {
        n += 2 + (paths.list->empty() ? 0 : paths.list->size() - 1);
        for (const TurnPathBundle& b : *paths.list) {
            // The bundle with an empty river list ("[]"), and its river list.
            const std::uint64_t rivers_length = river_list_length(b.river_bundles);
            n += written_length(TurnPathBundle{b.path_keys, {}}) - 2 + rivers_length;
            if (&b == &paths.list->front()) first_rivers = rivers_length;
        }
    } else {
        n += 4;
    }
    if (!rivers.list) n += 4;
    else if (paths.list && !paths.list->empty() && *rivers.list == paths.list->front().river_bundles) n += first_rivers;
    else n += river_list_length(*rivers.list);
    n += cards.list ? written_length(*cards.list) : 4;
    measured_fill = fills + 1;
    measured = n;
    return n;
}

}  // namespace

std::uint64_t flop_bundles_export_length() {
    std::lock_guard fill(store_fills().fill);
    return held_export_length();
}

std::optional<std::string> flop_bundles_export_shortfall(std::string_view what, std::uint64_t beside) {
    std::uint64_t length = 0;
    {
        std::lock_guard fill(store_fills().fill);
        length = held_export_length();
    }
    // The parts and the text they are joined into, then the text and the
    // quoted reply (an eighth more, for the escapes).
    const std::uint64_t building = length + length + length / 8 + length / 8;
    return memory_shortfall(what, building + beside);
}

std::string export_flop_bundles_reply() {
    std::lock_guard fill(store_fills().fill);
    return export_held_stores();
}

std::optional<std::string> import_flop_bundles(const std::string& data, std::string* identity) {
    // The records take about as much as their text; the stores are replaced
    // only once they are all read.
    if (auto why = memory_shortfall("The import", data.size())) return *why + std::string(kStoresAsTheyWere);
    std::optional<ImportedStores> d = scan_document(data);
    if (!d) {
        const JsonResult<JsonValue> parsed = parse_json(data);
        if (!parsed.ok()) return "Parse error: " + parsed.error;
        if (!parsed.value->is_object()) return kNotADocument;
        d = read_document(*parsed.value);
    }
    if (!d->paths && !d->rivers && !d->cards && !d->rivers_of_path) return kNotADocument;
    resolve_rivers_of_path(*d);
    // A document that does not read whole changes nothing: emptying a store
    // would take a shown result's later streets for nothing in their place.
    if (!d->errors.empty()) return d->errors + std::string(kStoresAsTheyWere);
    {
        std::lock_guard fill(store_fills().fill);
        const std::uint64_t n = begin_fill();
        apply(path_bundle_store(), d->paths);
        apply(river_bundle_store(), d->rivers);
        apply(river_card_store(), d->cards);
        std::string name = process_identity("i", n);
        if (identity) *identity = name;
        end_fill(std::move(name));
    }
    return std::nullopt;
}

namespace {

using HeldClock = std::chrono::steady_clock;

// What became of a name's text once it is held no more, for an import that
// asks for it again.
constexpr std::size_t kEndsKept = 64;

// The loaded texts held for their imports, each under its own name; a text
// no import or release claims in time is let go of by the sweeper thread.
struct HeldTexts {
    struct Held {
        std::string text;
        HeldClock::time_point until;
        std::chrono::milliseconds keep_for;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, Held> texts;
    std::deque<std::pair<std::string, std::string>> ends;  // oldest first
    std::uint64_t holds = 0;
    bool sweeping = false;
};

HeldTexts& held_texts() {
    static auto* h = new HeldTexts;
    return *h;
}

std::string seconds_text(std::chrono::milliseconds d) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return s >= 1 ? std::to_string(s) + (s == 1 ? " second" : " seconds") : std::to_string(d.count()) + " ms";
}

// With `h.mutex` held: what became of the text of `name`, if noted.
std::string* end_of(HeldTexts& h, const std::string& name) {
    const auto end = std::find_if(h.ends.rbegin(), h.ends.rend(), [&](const auto& e) { return e.first == name; });
    return end != h.ends.rend() ? &end->second : nullptr;
}

// A reason short enough to keep: a refusal may quote the value it could not
// read, which can be as large as the file. Its start and end are kept, cut
// between characters.
constexpr std::size_t kReasonHead = 200;
constexpr std::size_t kReasonTail = 100;

std::string short_reason(std::string_view why) {
    if (why.size() <= kReasonHead + kReasonTail) return std::string(why);
    const auto continuation = [&](std::size_t at) { return (static_cast<unsigned char>(why[at]) & 0xC0) == 0x80; };
    std::size_t head = kReasonHead;
    while (head > 0 && continuation(head)) --head;
    std::size_t tail = why.size() - kReasonTail;
    while (tail < why.size() && continuation(tail)) ++tail;
    return std::string(why.substr(0, head)) + "\u2026" + std::string(why.substr(tail));
}

// With `h.mutex` held: notes what became of the text of `name`.
void note_end(HeldTexts& h, const std::string& name, std::string why) {
    if (std::string* noted = end_of(h, name)) {
        *noted = std::move(why);
        return;
    }
    h.ends.emplace_back(name, std::move(why));
    if (h.ends.size() > kEndsKept) h.ends.pop_front();
}

// With `h.mutex` held: what became of the text of `name` is no longer told.
void forget_end(HeldTexts& h, const std::string& name) {
    std::erase_if(h.ends, [&](const auto& e) { return e.first == name; });
}

// An import of the text of `name` that ended by an exception: noted so, not
// left as under way. Should even the note not fit, nothing is noted.
void note_unfinished_import(HeldTexts& h, const std::string& name, std::exception_ptr thrown) noexcept {
    std::lock_guard lock(h.mutex);
    try {
        std::string why = "its import ended unexpectedly";
        try {
            std::rethrow_exception(thrown);
        } catch (const std::bad_alloc&) {
            why = "its import ran out of memory";
        } catch (const std::exception& e) {
            why = short_reason(e.what());
        } catch (...) {
        }
        note_end(h, name, "The situation's flop bundles were not imported: " + why + "; load it again");
    } catch (...) {
        forget_end(h, name);
    }
}

// With `h.mutex` held: the text of `name` goes (into `dropped`, released by
// the caller outside the lock), and what became of it is noted. The note is
// made first: should it not fit, the hold is left as it was. Returns the next
// held text.
auto end_hold(HeldTexts& h, std::map<std::string, HeldTexts::Held>::iterator it, std::string why, std::string& dropped) {
    note_end(h, it->first, std::move(why));
    dropped.swap(it->second.text);
    return h.texts.erase(it);
}

// With `h.mutex` held: lets go of every text whose time is up; returns the
// earliest time still to come, if any. Throws std::bad_alloc when memory runs
// short: the texts let go of until then are in `dropped`, the rest held still.
std::optional<HeldClock::time_point> let_go_of_unclaimed(HeldTexts& h, std::vector<std::string>& dropped) {
    const auto now = HeldClock::now();
    std::optional<HeldClock::time_point> next;
    for (auto it = h.texts.begin(); it != h.texts.end();) {
        if (it->second.until <= now) {
            std::string text;
            it = end_hold(h, it,
                          "The situation's flop bundles were let go of: no import asked for them within " +
                              seconds_text(it->second.keep_for) + "; load it again",
                          text);
            // Without room to pass it on, it is freed here, under the lock.
            dropped.push_back(std::move(text));
        } else {
            if (!next || it->second.until < *next) next = it->second.until;
            ++it;
        }
    }
    return next;
}

// How long the sweeper waits to try again when memory ran short for a note.
constexpr std::chrono::milliseconds kSweepRetry{250};

void sweep_forever(HeldTexts& h) {
    std::unique_lock lock(h.mutex);
    for (;;) {
        std::vector<std::string> dropped;
        std::optional<HeldClock::time_point> next;
        try {
            next = let_go_of_unclaimed(h, dropped);
        } catch (...) {
            // Memory ran short: the texts it could not let go of stay held
            // until a wake-up, at the latest a short wait from now; the
            // thread, and the process with it, go on.
            next = HeldClock::now() + kSweepRetry;
        }
        if (!dropped.empty()) {
            // The texts are freed outside the lock; a hold made meanwhile
            // signalled no one, so the next time is worked out again.
            lock.unlock();
            dropped.clear();
            lock.lock();
            continue;
        }
        if (next)
            h.changed.wait_until(lock, *next);
        else
            h.changed.wait(lock);
    }
}

// With `h.mutex` held: the sweeper runs from the first hold on. Without a
// thread to be had, unclaimed texts go at the next hold, import or release.
void start_sweeper(HeldTexts& h) {
    if (h.sweeping) return;
    try {
        std::thread([&h] { sweep_forever(h); }).detach();
        h.sweeping = true;
    } catch (const std::exception&) {
    }
}

}  // namespace

std::string hold_flop_bundles(std::string text, std::chrono::milliseconds keep_for) {
    auto& h = held_texts();
    std::vector<std::string> dropped;
    std::lock_guard lock(h.mutex);
    let_go_of_unclaimed(h, dropped);
    std::string name = process_identity("h", ++h.holds);
    h.texts[name] = HeldTexts::Held{std::move(text), HeldClock::now() + keep_for, keep_for};
    start_sweeper(h);
    h.changed.notify_all();
    return name;
}

std::optional<std::string> import_held_flop_bundles(const std::string& held, std::string* identity) {
    auto& h = held_texts();
    std::string text;
    std::vector<std::string> dropped;
    {
        std::lock_guard lock(h.mutex);
        let_go_of_unclaimed(h, dropped);
        const auto it = h.texts.find(held);
        if (it == h.texts.end()) {
            const std::string* noted = end_of(h, held);
            return noted ? *noted : std::string(kNotHeld);
        }
        end_hold(h, it, "The situation's flop bundles are being imported already", text);
    }
    dropped.clear();
    std::optional<std::string> error;
    try {
        error = import_flop_bundles(text, identity);
    } catch (...) {
        std::string().swap(text);
        note_unfinished_import(h, held, std::current_exception());
        throw;
    }
    std::string().swap(text);
    std::lock_guard lock(h.mutex);
    // The import is done, so its answer stands; should its note not fit, the
    // name is forgotten rather than left as being imported.
    try {
        note_end(h, held,
                 error ? "The situation's flop bundles were refused when imported: " + short_reason(*error)
                       : std::string(kImportedAlready));
    } catch (...) {
        forget_end(h, held);
    }
    return error;
}

void release_held_flop_bundles(const std::string& held) {
    auto& h = held_texts();
    std::string text;
    std::vector<std::string> dropped;
    std::lock_guard lock(h.mutex);
    let_go_of_unclaimed(h, dropped);
    if (const auto it = h.texts.find(held); it != h.texts.end())
        end_hold(h, it, "The situation's flop bundles were let go of: its load did not go through; load it again", text);
}

std::size_t held_flop_bundle_count() {
    auto& h = held_texts();
    std::lock_guard lock(h.mutex);
    return h.texts.size();
}

std::optional<std::string> export_flop_bundles_reply_of(const std::string& identity) {
    std::lock_guard fill(store_fills().fill);
    if (flop_bundle_store_identity().identity != identity) return std::nullopt;
    return export_held_stores();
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
