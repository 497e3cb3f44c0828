#include "app/bundle_store.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "app/json_parse.h"
#include "app/json_scan.h"
#include "app/json_writer.h"
#include "app/records_json.h"
#include "app/retained_solves.h"
#include "common/record_bytes.h"
#include "common/memory_info.h"

namespace tevlo {
namespace {

// A store's list is never changed in place, only replaced: an export holds
// the list it writes, so a fill made meanwhile neither waits for it nor
// changes what it writes.
template <class T>
struct Store {
    std::mutex mutex;
    std::shared_ptr<const std::vector<T>> list;  // null: the store is empty
    std::uint64_t bytes = 0;                      // what `list` holds, counted as it came in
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

// The times the stores were let go for a solve; read by exports at each river
// bundle, so that one taken before stops.
std::atomic<std::uint64_t> stores_let_go{0};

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
    const std::uint64_t bytes = list ? held_bytes(*list) : 0;
    std::shared_ptr<const std::vector<T>> fresh;
    if (list) fresh = std::make_shared<const std::vector<T>>(std::move(*list));
    std::shared_ptr<const std::vector<T>> old;
    {
        std::lock_guard lock(store.mutex);
        old = std::move(store.list);
        store.list = std::move(fresh);
        store.bytes = bytes;
    }
    // `old` is released here, outside the lock (or by the last export that
    // holds it).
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

namespace {

// The three stores of a flop's later streets, locked together (in the
// stores' order, as every reader of several does).
std::scoped_lock<std::mutex, std::mutex, std::mutex> lock_flop_stores() {
    return std::scoped_lock(path_bundle_store().mutex, river_bundle_store().mutex, river_card_store().mutex);
}

}  // namespace

std::uint64_t flop_bundle_store_bytes() {
    const auto lock = lock_flop_stores();
    return path_bundle_store().bytes + river_bundle_store().bytes + river_card_store().bytes;
}

BundleStoreSizes bundle_store_sizes() {
    auto& paths = path_bundle_store();
    auto& rivers = river_bundle_store();
    std::lock_guard lock_paths(paths.mutex);
    std::lock_guard lock_rivers(rivers.mutex);
    return {paths.list ? paths.list->size() : 0, rivers.list ? rivers.list->size() : 0};
}

struct FlopBundlesExport::Lists {
    std::shared_ptr<const std::vector<TurnPathBundle>> paths;
    std::shared_ptr<const std::vector<RiverBundle>> rivers;
    std::shared_ptr<const std::vector<std::string>> cards;
    std::uint64_t fill = 0;  // the stores' count of fills when they were taken
    std::uint64_t let_go = 0;  // the stores' count of lettings go for a solve then
};

namespace {

// The document's text around its river bundles, which are written one at a
// time: the bundles in the order they are written, the text before each and
// the text after the last.
struct Layout {
    std::vector<const RiverBundle*> bundles;
    std::vector<std::string> before;
    std::string tail;
};

template <class T>
std::string list_text(const std::vector<T>& list) {
    JsonWriter w;
    w.floats = FloatForm::Shortest;
    write_json(w, list);
    return std::move(w.out);
}

// Whether the river bundle store holds the first path bundle's river bundles,
// as a flop solve leaves it: they are then written from that path bundle's
// records, so that both lists have the same text.
bool rivers_repeat_first_path(const FlopBundlesExport::Lists& l) {
    return l.rivers && l.paths && !l.paths->empty() && *l.rivers == l.paths->front().river_bundles;
}

// The text as write_json writes the document object (the keys in their
// order, null for an empty store), cut before each river bundle.
Layout lay_out(const FlopBundlesExport::Lists& l) {
    Layout out;
    std::string text = R"({"path_bundles":)";
    const auto river_list = [&](const std::vector<RiverBundle>& list) {
        text += '[';
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i > 0) text += ',';
            out.before.push_back(std::exchange(text, std::string()));
            out.bundles.push_back(&list[i]);
        }
        text += ']';
    };
    if (!l.paths) {
        text += "null";
    } else {
        text += '[';
        for (std::size_t i = 0; i < l.paths->size(); ++i) {
            const TurnPathBundle& path = (*l.paths)[i];
            if (i > 0) text += ',';
            text += R"({"path_keys":)";
            text += list_text(path.path_keys);
            text += R"(,"river_bundles":)";
            river_list(path.river_bundles);
            text += '}';
        }
        text += ']';
    }
    text += R"(,"river_bundles":)";
    if (!l.rivers) text += "null";
    else river_list(rivers_repeat_first_path(l) ? l.paths->front().river_bundles : *l.rivers);
    text += R"(,"river_cards":)";
    text += l.cards ? list_text(*l.cards) : "null";
    text += '}';
    out.tail = std::move(text);
    return out;
}

void write_bundle(JsonWriter& w, const RiverBundle& bundle) {
    w.out.clear();
    w.open.clear();
    w.after_key = false;
    write_json(w, bundle);
}

// Quotes and backslashes in `text` quoted as a JSON string's content.
std::uint64_t quoted_specials(std::string_view text) {
    std::uint64_t n = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') n += 2;  // escaped by a backslash
        else if (c < 0x20) n += 1;           // a backslash and letters
    }
    return n;
}

// The figures of the last fill measured, kept until the next.
struct MeasuredFill {
    std::mutex mutex;
    std::optional<std::uint64_t> fill;
    FlopBundlesExport::Figures figures;
};

MeasuredFill& measured_fill() {
    static auto* m = new MeasuredFill;
    return *m;
}

}  // namespace

FlopBundlesExport::FlopBundlesExport(std::shared_ptr<const Lists> lists) : lists_(std::move(lists)) {}

FlopBundlesLetGo::FlopBundlesLetGo()
    : std::runtime_error("the flop's later streets were let go to make room for the solve that is starting") {}

void FlopBundlesExport::stop_if_let_go() const {
    if (lists_ && stores_let_go.load() == lists_->let_go) return;
    // The records go now: the solve waits for them.
    lists_.reset();
    throw FlopBundlesLetGo();
}

std::uint64_t let_flop_bundle_stores_go_for_a_solve() {
    const std::uint64_t counted = flop_bundle_store_bytes();
    std::weak_ptr<const std::vector<TurnPathBundle>> paths;
    std::weak_ptr<const std::vector<RiverBundle>> rivers;
    std::weak_ptr<const std::vector<std::string>> cards;
    {
        std::lock_guard fill(store_fills().fill);
        ++stores_let_go;
        {
            const auto lock = lock_flop_stores();
            paths = path_bundle_store().list;
            rivers = river_bundle_store().list;
            cards = river_card_store().list;
        }
        replace(river_card_store(), std::nullopt);
        replace(path_bundle_store(), std::nullopt);
        replace(river_bundle_store(), std::nullopt);
    }
    // An export stops within a river bundle's writing; one whose reader holds
    // it (a slow client) is not waited for beyond a few seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((!paths.expired() || !rivers.expired() || !cards.expired()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return counted;
}

// One thread writes it, one river bundle at a time into one text: threads
// beside it would each map a stack and a heap of their own (measured: 32 MiB
// each at the peak, and their stacks kept mapped after), which this work
// need not take; on its own it writes flop_medium's 135 MB export in under
// two processor seconds (bench_platform_save_memory).
bool FlopBundlesExport::write(const PutPiece& put) const {
    stop_if_let_go();
    const Layout layout = lay_out(*lists_);
    JsonWriter w;
    w.floats = FloatForm::Shortest;
    for (std::size_t i = 0; i < layout.bundles.size(); ++i) {
        stop_if_let_go();
        write_bundle(w, *layout.bundles[i]);
        if (!put(layout.before[i]) || !put(w.out)) return false;
    }
    return put(layout.tail);
}

bool FlopBundlesExport::write_quoted(const PutPiece& put) const {
    std::string quoted;
    return put("\"") && write([&](std::string_view piece) {
               quoted.clear();
               append_json_string_content(quoted, piece);
               return put(quoted);
           }) &&
           put("\"");
}

std::string FlopBundlesExport::whole_reply() const {
    std::string reply;
    reply.reserve(figures().quoted_length);
    reply.push_back('"');
    write([&](std::string_view piece) {
        append_json_string_content(reply, piece);
        return true;
    });
    reply.push_back('"');
    return reply;
}

FlopBundlesExport::Figures FlopBundlesExport::figures() const {
    stop_if_let_go();
    MeasuredFill& m = measured_fill();
    {
        std::lock_guard lock(m.mutex);
        if (m.fill == lists_->fill) return m.figures;
    }
    // Each bundle written and dropped: the text is never held.
    Figures f;
    f.quoted_length = 2;
    f.quoted_specials = 2;
    write([&](std::string_view piece) {
        const std::uint64_t quoted = json_string_content_length(piece);
        f.length += piece.size();
        f.quoted_length += quoted;
        f.largest_piece = std::max<std::uint64_t>(f.largest_piece, piece.size());
        f.largest_quoted_piece = std::max(f.largest_quoted_piece, quoted);
        f.quoted_specials += quoted_specials(piece);
        return true;
    });
    std::lock_guard lock(m.mutex);
    m.fill = lists_->fill;
    m.figures = f;
    return f;
}

std::uint64_t FlopBundlesExport::writing_bytes() const {
    const Figures f = figures();
    // The bundle's text and its quoted copy.
    return f.largest_piece + f.largest_quoted_piece;
}

std::optional<FlopBundlesExport> take_flop_bundles_export(const std::optional<std::string>& identity) {
    std::lock_guard fill(store_fills().fill);
    if (identity && flop_bundle_store_identity().identity != *identity) return std::nullopt;
    auto lists = std::make_shared<FlopBundlesExport::Lists>();
    {
        const auto lock = lock_flop_stores();
        const auto& paths = path_bundle_store();
        const auto& rivers = river_bundle_store();
        const auto& cards = river_card_store();
        lists->paths = paths.list;
        lists->rivers = rivers.list;
        lists->cards = cards.list;
    }
    lists->fill = flop_bundle_store_identity().fills;
    lists->let_go = stores_let_go.load();
    return FlopBundlesExport(std::move(lists));
}

std::uint64_t flop_bundles_export_length() { return take_flop_bundles_export()->figures().length; }

std::string export_flop_bundles_reply() { return take_flop_bundles_export()->whole_reply(); }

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
    const std::optional<FlopBundlesExport> e = take_flop_bundles_export(identity);
    if (!e) return std::nullopt;
    return e->whole_reply();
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
