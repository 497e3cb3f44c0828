// Saved situations: the page's set-up documents kept as "{id}.json" files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json_value.h"
#include "app/text_pieces.h"

namespace tevlo {

// Where situations live: `primary` is read and written; `legacy` (the older
// folder), when known, is only read and listed, never written or deleted in.
struct SituationFolders {
    std::filesystem::path primary;
    std::optional<std::filesystem::path> legacy;
};

// "saved_situations" beside the executable ("." when its folder is unknown),
// and <user data dir>/TevloSolver/saved_situations as the legacy folder.
SituationFolders default_situation_folders();

// The folders the commands use: the default ones, or those set here (tests
// point them at temporary folders; nothing resets to the default).
SituationFolders situation_folders();
void set_situation_folders(std::optional<SituationFolders> folders);

struct SavedSituationEntry {
    std::string id;
    std::string name;
    double created_at = 0.0;  // written as null when not finite
    std::string street;
    JsonValue board = JsonValue::array();
    bool solved = false;
    std::uint64_t file_size = 0;
    // Listed from the older, read-only folder.
    bool legacy = false;
    // A stopped solve's result: the document's {"iteration", "total"} (each a
    // whole number or null); null when the document does not say it stopped.
    JsonValue stopped_at = nullptr;
};

// Every operation answers its value or an error text.
struct SituationOutcome {
    bool ok = false;
    std::string error;
    std::string text;                        // load: the stored document
    std::vector<SavedSituationEntry> entries;  // list
};

// Null when the id is a plain file-name stem, else the refusal text.
std::optional<std::string> check_situation_id(const std::string& id);

// Stores `payload`, which must be a JSON object, through a temporary file of
// a name no other process holds, renamed over the document.
SituationOutcome save_situation(const SituationFolders& f, const std::string& id, const std::string& payload);
// Only regular files are read (or links to one in the same folder): a FIFO,
// device or link out of the folder fails at once.
SituationOutcome load_situation(const SituationFolders& f, const std::string& id);
// A missing document counts as deleted; one found only in the older folder
// is refused and stays.
SituationOutcome delete_situation(const SituationFolders& f, const std::string& id);
// Both folders, newest first, each document's top-level name, createdAt,
// game street and board, solved and stoppedAt, read without parsing the
// document whole; an older folder's entries are marked `legacy` and their
// names carry "(legacy) ". Removes the temporary
// files of saves whose process is gone.
SituationOutcome list_saved_situations(const SituationFolders& f);

// A solved flop's situation carries the text of the bundle stores' export as
// its last top-level key, "flopBundles". These two move that text between the
// stores and the file on the back end, so a page need not carry it.

// Why `document` cannot be saved under `id` with the flop bundles written in
// place of its closing `"flopBundles":null` (it does not end so, the id is
// not a plain file name, the document is no JSON object), or nothing.
std::optional<std::string> flop_bundles_save_refusal(const std::string& id, std::string_view document);

// Stores what `with_flop_bundles` makes of `document` and the JSON string
// that `bundles` writes, through a temporary file as save_situation does:
// the string is written into the file as `bundles` gives it, never held
// whole. A save that fails or throws midway leaves the folder as it was.
// Call it once flop_bundles_save_refusal found nothing. `text_length`
// receives the length of the text written, as the page counts a string's.
SituationOutcome save_situation_with_flop_bundles(const SituationFolders& f, const std::string& id,
                                                  std::string_view document, const PieceWriter& bundles,
                                                  std::uint64_t* text_length = nullptr);

// `document` with its closing `"flopBundles":null}` replaced by
// `"flopBundles":` followed by `exported` (a JSON string, as
// `export_flop_bundles` answers it) and `}`: the very text the page would
// have written with that string. Nothing when the document does not end so.
std::optional<std::string> with_flop_bundles(std::string_view document, std::string_view exported);

struct TakenFlopBundles {
    std::string document;  // the document with null in place of the text
    std::string bundles;   // the decoded text
};
// The text of a document whose last top-level key is "flopBundles" with a
// non-empty string; nothing for any other document.
std::optional<TakenFlopBundles> take_flop_bundles(std::string_view document);

// The list reply: an array of {id, name, createdAt, street, board, solved,
// fileSize, legacy, stoppedAt} objects as compact JSON text.
std::string situation_list_json(const std::vector<SavedSituationEntry>& entries);

}  // namespace tevlo
