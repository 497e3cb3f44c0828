// The three process-wide flop bundle stores (turn cards, path bundles, river
// bundles), their export / import document and the fetches the page makes.
// When several stores are held together they are locked in the order path
// bundles, river bundles, river cards.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/text_pieces.h"
#include "common/records.h"

namespace tevlo {

// Replacing a store: nothing makes it empty (no list); a value makes it hold
// that list, possibly of length 0. Each is a fill of the stores that names no
// identity (see below).
void replace_river_card_store(std::optional<std::vector<std::string>> cards);
void replace_path_bundle_store(std::optional<std::vector<TurnPathBundle>> bundles);
void replace_river_bundle_store(std::optional<std::vector<RiverBundle>> bundles);

// Which fill the stores hold. Every fill (a flop solve's end, an import, a
// replace above) counts one, clears the identity before it touches a store,
// and names the fill only once all its stores are in place. So a reader that
// finds the same identity before and after its read has read that fill's
// records, and no other's: identities are never given twice.
struct FlopBundleStoreIdentity {
    std::optional<std::string> identity;  // none before any fill, during one, or after one that names none
    std::uint64_t fills = 0;
};
FlopBundleStoreIdentity flop_bundle_store_identity();

// A flop solve's fill: the three stores replaced together and named
// `identity` (the solve's retained identity), or a fresh name of the stores'
// own when the solve left none. Returns the name.
std::string fill_flop_bundle_stores(std::optional<std::string> identity, std::vector<std::string> cards,
                                    std::vector<TurnPathBundle> paths, std::vector<RiverBundle> rivers);

// Lengths of the two bundle stores (0 for an empty store), read together.
struct BundleStoreSizes {
    std::size_t path_bundles = 0;
    std::size_t river_bundles = 0;
};
BundleStoreSizes bundle_store_sizes();

// The memory the three stores hold (their records' lists): what letting them
// go gives back.
std::uint64_t flop_bundle_store_bytes();

// The export of the stores as one fill left them: the compact text of
// {"path_bundles":…,"river_bundles":…,"river_cards":…} (null for an empty
// store), numbers in their shortest form that reads back as the same float.
// It holds that fill's records rather than a copy of them, so fills made
// while it is written neither wait for it nor change what it writes, and it
// is written piece by piece (each river bundle's text, and the text between
// them), so that writing it takes a few bundles' text beside the records.
class FlopBundlesExport {
public:
    struct Lists;
    explicit FlopBundlesExport(std::shared_ptr<const Lists> lists);

    // The document's text to `put`, in order; false as soon as `put` answers
    // false. Throws std::bad_alloc when memory runs out.
    bool write(const PutPiece& put) const;
    // The same text quoted as the JSON string the reply of
    // `export_flop_bundles` is, piece by piece.
    bool write_quoted(const PutPiece& put) const;
    // That JSON string whole, in one allocation of its length.
    std::string whole_reply() const;

    struct Figures {
        std::uint64_t length = 0;         // of the document's text
        std::uint64_t quoted_length = 0;  // of the JSON string quoting it
        std::uint64_t largest_piece = 0;  // the longest piece it is written in
        std::uint64_t largest_quoted_piece = 0;
        // Quotes and backslashes in the JSON string, which a script literal
        // that carries it escapes once more.
        std::uint64_t quoted_specials = 0;
    };
    // Measured without keeping the text (each river bundle is written and
    // dropped in turn), once for each fill of the stores.
    Figures figures() const;
    // The most that writing the pieces holds at once beside the records: the
    // bundles written ahead, the one handed on and its quoted copy.
    std::uint64_t writing_bytes() const;

private:
    // Throws FlopBundlesLetGo, letting go of the records, once the stores
    // were let go for a solve.
    void stop_if_let_go() const;
    // Let go early by a writer stopped for a solve (see stop_if_let_go).
    mutable std::shared_ptr<const Lists> lists_;
};

// What an export's writing throws once the stores it was taken from were let
// go to make room for a solve: it has let go of their records by then, so
// that the solve gets the room it was admitted on.
struct FlopBundlesLetGo : std::runtime_error {
    FlopBundlesLetGo();
};

// Empties the stores for a solve that needs their room and returns what they
// held. Exports of what they held stop at their next river bundle; it returns
// once those have let go of the records (or after a few seconds, when one
// waits on its reader), so that the memory is free when it returns.
std::uint64_t let_flop_bundle_stores_go_for_a_solve();

// The stores' export; it waits for a fill under way. With `identity`, only
// while the stores hold the fill of that name: nothing when they hold
// another (no fill can start meanwhile).
std::optional<FlopBundlesExport> take_flop_bundles_export(const std::optional<std::string>& identity = std::nullopt);

// The reply of `export_flop_bundles` whole: the export's text as a JSON
// string.
std::string export_flop_bundles_reply();

// The length of the export's text (before the reply quotes it).
std::uint64_t flop_bundles_export_length();

// `import_flop_bundles`: empty on success, else the error text. Only a JSON
// object holding at least one of the document's keys is taken; anything else
// is refused and changes nothing, as is a document whose records would not
// fit in the available memory ("The import ran out of memory; …"), and one
// with a value that does not decode (the error names its store). Every key
// present replaces its store; null empties it. "river_bundles_of_path":k, which earlier
// exports wrote in place of the river bundles, fills the river bundle store
// with the river bundles of path bundle k of the same document. Documents in
// either number form, and with or without the reference, read alike.
// An import that changed the stores names its fill afresh; `identity` (when
// given) receives that name, and is left alone when nothing changed.
std::optional<std::string> import_flop_bundles(const std::string& data, std::string* identity = nullptr);

// A loaded situation's bundles text, held rather than imported until the page
// has found the rest of its document usable: the file is read once, and a
// load that fails changes no store. Each load holds its own text under a name
// of its own, so loads of several pages at once never take each other's; a
// text that no import or release claims within `keep_for` is let go of (a
// page closed during its load); should memory be too short then to note what
// became of it, it stays held and goes once memory is back. Returns the name
// the import or release asks for.
inline constexpr std::chrono::seconds kHeldBundlesLifetime{120};
std::string hold_flop_bundles(std::string text, std::chrono::milliseconds keep_for = kHeldBundlesLifetime);

// Imports the held text of that name, which is then held no more: as
// `import_flop_bundles`. A name no longer held is answered with what became
// of its text (imported, refused and why, not imported because the import
// threw, let go of, or not known). What is kept of a reason is cut to a few
// hundred bytes, whatever value the refusal quoted, so that the notes of the
// last 64 names stay small.
std::optional<std::string> import_held_flop_bundles(const std::string& held, std::string* identity);
inline constexpr std::string_view kNotHeld =
    "The situation's flop bundles are not held under that name; load it again";
inline constexpr std::string_view kImportedAlready =
    "The situation's flop bundles were imported already; load it again to import them once more";

// Drops the held text of that name; nothing when none is held by it. The
// import and the release throw std::bad_alloc when memory is too short to
// note what became of the text, and leave it held as it was.
void release_held_flop_bundles(const std::string& held);

// How many texts are held now (for the tests and the memory they keep).
std::size_t held_flop_bundle_count();

// The reply as above, but only while the stores hold the fill named
// `identity`; nothing when they hold another.
std::optional<std::string> export_flop_bundles_reply_of(const std::string& identity);

std::optional<TurnPathBundle> get_flop_path_bundle(std::uint64_t path_index);

// The bundle below `turn_card` of the path bundle whose keys equal `path_keys`;
// nothing when the card, the path or the position is not there.
std::optional<RiverBundle> get_flop_river_bundle(const std::vector<std::string>& path_keys,
                                                 const std::string& turn_card);

// A copy of the river bundle store (an empty list when the store is empty).
std::vector<RiverBundle> get_flop_river_bundles();

}  // namespace tevlo
