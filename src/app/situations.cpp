#include "app/situations.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/json_check.h"
#include "app/json_parse.h"
#include "app/json_scan.h"
#include "app/json_writer.h"
#include "app/text_parse.h"
#include "common/console.h"
#include "common/format.h"
#include "common/memory_info.h"
#include "common/paths.h"
#include "common/text.h"

namespace tevlo {
namespace fs = std::filesystem;
namespace {

// The listing reads a document only as far as its top-level fields; past
// this many bytes the fields not yet met keep their defaults.
constexpr std::size_t kScanLimit = std::size_t{16} << 20;
constexpr std::size_t kScanChunk = std::size_t{64} << 10;
// What one listed entry carries of a document's texts, so that a listing
// stays small whatever the folder holds. A name (or street) longer than this
// is listed cut, with an ellipsis; the document itself stays whole and loads
// as it was saved. The page's names are one typed line, and the first lister
// never saw past a document's first 8 KiB.
constexpr std::size_t kListedTextBytes = 8 * 1024;
// Card texts are two characters; a longer string is no card, and the board
// is listed empty.
constexpr std::size_t kListedCardBytes = 16;

constexpr std::string_view kTempPrefix = ".tevlo-save-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kLegacyDeleteRefusal =
    "This situation is in the older read-only folder and cannot be deleted there";

std::mutex g_override_mutex;
std::optional<SituationFolders> g_override;

// Temporary files this process is writing now: the listing leaves them be.
std::mutex g_temps_mutex;
std::set<std::string> g_temps;

std::string os_error_text(int code) {
    char buf[256];
    return fmt::format("{} (os error {})", strerror_r(code, buf, sizeof buf), code);
}

SituationOutcome failure(std::string text) {
    SituationOutcome o;
    o.error = std::move(text);
    return o;
}

SituationOutcome success() {
    SituationOutcome o;
    o.ok = true;
    return o;
}

// Computing the folder creates it; a failure shows later as the operation's own.
const fs::path& ensure_primary(const SituationFolders& f) {
    std::error_code ec;
    fs::create_directories(f.primary, ec);
    return f.primary;
}

std::string quoted_path(const fs::path& p) { return quote_str(p.string()); }

fs::path situation_file(const fs::path& folder, const std::string& id) { return folder / (id + ".json"); }

// Whether the name exists at all, links included (even a dangling one).
bool entry_exists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Opens folder/name for reading when it is a regular file there, or a link to
// one in the same folder; never blocks (a FIFO or device is refused, not
// opened for good). -1 with `error` set otherwise.
int open_situation_file(const fs::path& folder, std::string_view name, std::string& error) {
    const fs::path p = folder / name;
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        error = os_error_text(errno);
        return -1;
    }
    fs::path target = p;
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec1, ec2;
        const fs::path real = fs::canonical(p, ec1);
        const fs::path real_folder = fs::canonical(folder, ec2);
        if (ec1 || ec2 || real.parent_path() != real_folder) {
            error = "the file is a link that leads out of the folder";
            return -1;
        }
        target = real;
    }
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        error = os_error_text(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "not a regular file";
        return -1;
    }
    return fd;
}

// Closes a file descriptor however the scope ends.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

// Reads a whole situation file, which must hold UTF-8 text, into a text of
// its size: refused first when that does not fit in the available memory.
SituationOutcome read_text_file(const fs::path& folder, const std::string& name) {
    std::string error;
    const int fd = open_situation_file(folder, name, error);
    if (fd < 0) return failure("Failed to read: " + error);
    const FdCloser closer{fd};
    struct stat st {};
    const std::size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    if (auto why = memory_shortfall("the situation", size)) return failure("Failed to read: " + *why);
    std::string data;
    data.reserve(size);
    char buf[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failure("Failed to read: " + os_error_text(errno));
        if (got == 0) break;
        data.append(buf, static_cast<std::size_t>(got));
    }
    if (!is_valid_utf8(data)) return failure("Failed to read: stream did not contain valid UTF-8");
    SituationOutcome o = success();
    o.text = std::move(data);
    return o;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Splits a file name into stem and extension at its last dot; a name whose
// only dot leads it (".json") or "..", has no extension.
bool split_extension(std::string_view name, std::string_view& stem, std::string_view& ext) {
    if (name == "..") return false;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    stem = name.substr(0, dot);
    ext = name.substr(dot + 1);
    return true;
}

// Why a payload cannot be stored as a situation, judged by its first
// character alone, or nothing when it may be an object.
std::optional<std::string> payload_kind_refusal(std::string_view payload) {
    const auto first = payload.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return "Not saved: the situation is empty; it must be a JSON object";
    if (payload[first] == '{') return std::nullopt;
    if (auto error = json_syntax_error(payload)) return "Not saved: the situation is not valid JSON: " + *error;
    const char c = payload[first];
    const char* kind = c == '[' ? "an array" : c == '"' ? "a string" : c == 't' || c == 'f' ? "a boolean"
                       : c == 'n'               ? "null"
                                                : "a number";
    return fmt::format("Not saved: the situation must be a JSON object, not {}", kind);
}

std::optional<std::string> payload_syntax_refusal(std::string_view payload) {
    if (auto error = json_syntax_error(payload)) return "Not saved: the situation is not valid JSON: " + *error;
    return std::nullopt;
}

// Payloads from this size on are checked while they are written: the check
// costs about as much as the write, and a refused payload's temporary file is
// removed before anything is renamed.
constexpr std::size_t kCheckBesideWriteFrom = std::size_t{1} << 20;

// A temporary name no other process holds: this process's id and 64 random
// bits.
std::string temp_name() {
    std::uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
        static std::atomic<std::uint64_t> counter{0};
        bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (counter++ * 0x9E3779B97F4A7C15ull);
    }
    return fmt::format("{}{}-{:016x}{}", kTempPrefix, ::getpid(), bits, kTempSuffix);
}

// A temporary file left by a save that never finished: its process is gone,
// or it is this process's and no save of it is running.
bool is_stale_temp(std::string_view name) {
    if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
    const std::string_view rest = name.substr(kTempPrefix.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0) return false;
    std::uint32_t pid = 0;
    std::string reason;
    if (!parse_u32(rest.substr(0, dash), pid, reason) || pid == 0 || pid > 0x7fffffffu) return false;
    if (static_cast<pid_t>(pid) == ::getpid()) {
        std::lock_guard lock(g_temps_mutex);
        return !g_temps.contains(std::string(name));
    }
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void remove_if_stale_temp(int dir_fd, const char* name) {
    if (!is_stale_temp(name)) return;
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
    if (::unlinkat(dir_fd, name, 0) == 0) console_errf("[LIST] Removed an unfinished save: {}", quote_str(name));
}

// A text as an entry lists it: valid UTF-8, at most kListedTextBytes of it
// (cut at a character's start) and an ellipsis when it was longer.
std::string listed_text(const std::string& raw) {
    std::string text = utf8_lossy(raw);
    if (text.size() <= kListedTextBytes) return text;
    std::size_t end = kListedTextBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text + "\u2026";
}

// Reads a file a chunk at a time, up to kScanLimit bytes.
class ChunkReader {
public:
    explicit ChunkReader(int fd) : fd_(fd), buf_(kScanChunk) {}

    int peek() { return pos_ < len_ || fill() ? static_cast<unsigned char>(buf_[pos_]) : -1; }
    int get() {
        const int c = peek();
        if (c >= 0) ++pos_;
        return c;
    }
    void blanks() {
        for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) ++pos_;
    }
    // Moves to the next quote or backslash.
    void skip_plain() {
        for (;;) {
            while (pos_ < len_ && buf_[pos_] != '"' && buf_[pos_] != '\\') ++pos_;
            if (pos_ < len_ || !fill()) return;
        }
    }

private:
    bool fill() {
        if (total_ >= kScanLimit) return false;
        ssize_t got;
        do {
            got = ::read(fd_, buf_.data(), std::min(buf_.size(), kScanLimit - total_));
        } while (got < 0 && errno == EINTR);
        pos_ = 0;
        len_ = got > 0 ? static_cast<std::size_t>(got) : 0;
        total_ += len_;
        return len_ > 0;
    }

    int fd_;
    std::vector<char> buf_;
    std::size_t pos_ = 0, len_ = 0, total_ = 0;
};

// The reader of a document's top-level fields: it walks the outer object key
// by key and skips every value it does not need without looking inside, so a
// document's size costs only the bytes before the last field wanted.
class TopFields {
public:
    explicit TopFields(int fd) : in_(fd) {}

    void read(SavedSituationEntry& e);

private:
    // A string at the quote; decoded into `out` when given, a few bytes past
    // `keep` at most (the rest is passed over). False on a fault.
    bool string(std::string* out, std::size_t keep = kListedTextBytes);
    bool code_unit(std::uint32_t& unit);
    bool skip_value();
    std::string token();
    bool board(JsonValue& out);
    bool game(std::string& street, JsonValue& board_out, bool& street_met, bool& board_met);
    bool stopped_at(JsonValue& out);
    // The members of the object at its '{': each key goes to `value` with the
    // reader at the member's value, which `value` reads or skips, saying
    // whether that went well. False on a fault.
    template <class F>
    bool members(F&& value);

    ChunkReader in_;
};

bool TopFields::code_unit(std::uint32_t& unit) {
    unit = 0;
    for (int k = 0; k < 4; ++k) {
        const int h = hex_digit_value(in_.get());
        if (h < 0) return false;
        unit = unit * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
}

bool TopFields::string(std::string* out, std::size_t keep) {
    if (in_.get() != '"') return false;
    for (;;) {
        // Past `keep` (and the bytes of one more character) the text is
        // known to be cut; the rest is only passed over.
        if (out && out->size() > keep + 3) out = nullptr;
        if (!out) in_.skip_plain();
        const int c = in_.get();
        if (c < 0) return false;
        if (c == '"') return true;
        if (c != '\\') {
            if (out) out->push_back(static_cast<char>(c));
            continue;
        }
        const int e = in_.get();
        if (e < 0) return false;
        if (!out) continue;
        if (e != 'u') {
            const char plain = json_escaped_char(static_cast<char>(e));
            if (!plain) return false;
            out->push_back(plain);
            continue;
        }
        std::uint32_t unit = 0;
        if (!code_unit(unit)) return false;
        char32_t cp = unit;
        if (unit >= 0xD800 && unit < 0xDC00 && in_.peek() == '\\') {
            in_.get();
            std::uint32_t low = 0;
            if (in_.get() != 'u' || !code_unit(low)) return false;
            cp = low >= 0xDC00 && low < 0xE000 ? 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00) : 0xFFFD;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            cp = 0xFFFD;
        }
        append_utf8(*out, cp);
    }
}

// A scalar's text: up to the next separator or blank.
std::string TopFields::token() {
    std::string t;
    for (int c = in_.peek(); c >= 0 && c != ',' && c != '}' && c != ']' && c != ' ' && c != '\t' && c != '\n' &&
                             c != '\r' && t.size() < 64;
         c = in_.peek())
        t.push_back(static_cast<char>(in_.get()));
    return t;
}

bool TopFields::skip_value() {
    in_.blanks();
    const int first = in_.peek();
    if (first == '"') return string(nullptr);
    if (first != '{' && first != '[') {
        if (token().empty()) return false;
        return true;
    }
    int depth = 0;
    for (;;) {
        const int c = in_.peek();
        if (c < 0) return false;
        if (c == '"') {
            if (!string(nullptr)) return false;
            continue;
        }
        in_.get();
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) return true;
    }
}

// The board's card texts; anything but an array of a few strings gives an
// empty board.
bool TopFields::board(JsonValue& out) {
    out = JsonValue::array();
    in_.blanks();
    if (in_.peek() != '[') return skip_value();
    in_.get();
    std::vector<std::string> cards;
    bool plain = true;
    for (;;) {
        in_.blanks();
        const int c = in_.peek();
        if (c < 0) return false;
        if (c == ']') {
            in_.get();
            break;
        }
        if (c == ',') {
            in_.get();
            continue;
        }
        std::string card;
        if (c == '"' && plain && cards.size() < 52) {
            if (!string(&card, kListedCardBytes)) return false;
            if (card.size() > kListedCardBytes) plain = false;
            else cards.push_back(utf8_lossy(card));
        } else {
            plain = false;
            if (!skip_value()) return false;
        }
    }
    if (plain)
        for (std::string& c : cards) out.push_back(std::move(c));
    return true;
}

template <class F>
bool TopFields::members(F&& value) {
    in_.get();
    for (;;) {
        in_.blanks();
        const int c = in_.peek();
        if (c == '}') {
            in_.get();
            return true;
        }
        if (c == ',') {
            in_.get();
            continue;
        }
        std::string key;
        if (c != '"' || !string(&key)) return false;
        in_.blanks();
        if (in_.get() != ':') return false;
        in_.blanks();
        if (!value(key)) return false;
    }
}

bool TopFields::game(std::string& street, JsonValue& board_out, bool& street_met, bool& board_met) {
    in_.blanks();
    if (in_.peek() != '{') return skip_value();
    return members([&](const std::string& key) {
        if (key == "street" && !street_met && in_.peek() == '"') {
            street_met = true;
            return string(&street);
        }
        if (key == "board" && !board_met) {
            board_met = true;
            return board(board_out);
        }
        return skip_value();
    });
}

// A stopped solve's {"iteration", "total"}: each a whole number or null;
// anything but such an object leaves `out` null.
bool TopFields::stopped_at(JsonValue& out) {
    out = nullptr;
    in_.blanks();
    if (in_.peek() != '{') return skip_value();
    JsonValue at = {{"iteration", nullptr}, {"total", nullptr}};
    const bool read = members([&](const std::string& key) {
        const int v = in_.peek();
        if ((key == "iteration" || key == "total") && v != '"' && v != '{' && v != '[') {
            double n = 0.0;
            std::string reason;
            const std::string t = token();
            if (parse_decimal_f64(t, n, reason) && n >= 0.0 && n <= 9007199254740992.0 && n == std::floor(n))
                at[key] = static_cast<std::uint64_t>(n);
            return true;
        }
        return skip_value();
    });
    if (read) out = std::move(at);
    return read;
}

void TopFields::read(SavedSituationEntry& e) {
    std::string name, street, top_street;
    JsonValue board_value = JsonValue::array(), top_board = JsonValue::array();
    bool name_met = false, created_met = false, solved_met = false, game_met = false;
    bool street_met = false, board_met = false, top_street_met = false, top_board_met = false, stopped_met = false;
    // Stops at the first fault or once every field is known.
    const auto walk = [&] {
        in_.blanks();
        if (in_.get() != '{') return;
        while (!(name_met && created_met && solved_met && game_met)) {
            in_.blanks();
            const int c = in_.peek();
            if (c < 0 || c == '}') return;
            if (c == ',') {
                in_.get();
                continue;
            }
            std::string key;
            if (c != '"' || !string(&key)) return;
            in_.blanks();
            if (in_.get() != ':') return;
            in_.blanks();
            bool ok = true;
            if (key == "name" && !name_met) {
                name_met = true;
                ok = in_.peek() == '"' ? string(&name) : skip_value();
            } else if (key == "createdAt" && !created_met) {
                created_met = true;
                if (in_.peek() == '"' || in_.peek() == '{' || in_.peek() == '[') {
                    ok = skip_value();
                } else {
                    std::string reason;
                    if (!parse_decimal_f64(token(), e.created_at, reason)) e.created_at = 0.0;
                }
            } else if (key == "solved" && !solved_met) {
                solved_met = true;
                if (in_.peek() == 't' || in_.peek() == 'f') {
                    e.solved = token() == "true";
                } else {
                    ok = skip_value();
                }
            } else if (key == "stoppedAt" && !stopped_met) {
                // The page writes it before "solved", so the walk meets it.
                stopped_met = true;
                ok = stopped_at(e.stopped_at);
            } else if (key == "game" && !game_met) {
                game_met = true;
                ok = game(street, board_value, street_met, board_met);
            } else if (key == "street" && !top_street_met && in_.peek() == '"') {
                // Documents that keep the street and board at the top.
                top_street_met = true;
                ok = string(&top_street);
            } else if (key == "board" && !top_board_met) {
                top_board_met = true;
                ok = board(top_board);
            } else {
                ok = skip_value();
            }
            if (!ok) return;
        }
    };
    walk();
    e.name = listed_text(name);
    if (e.name.empty()) e.name = "Untitled";
    e.street = listed_text(street_met ? street : top_street);
    if (e.street.empty()) e.street = "flop";
    e.board = board_met ? std::move(board_value) : std::move(top_board);
}

struct DirHandle {
    DIR* dir = nullptr;
    ~DirHandle() {
        if (dir) ::closedir(dir);
    }
};

// One listed document: its top-level fields, or nothing when it is not a
// regular file of the folder (or a link to one there).
bool read_entry(const fs::path& folder, const char* name, std::string_view stem, SavedSituationEntry& e) {
    std::string error;
    const int fd = open_situation_file(folder, name, error);
    if (fd < 0) return false;
    struct stat st {};
    ::fstat(fd, &st);
    e.id = std::string(stem);
    TopFields(fd).read(e);
    ::close(fd);
    e.file_size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void scan_legacy(const fs::path& folder, std::vector<SavedSituationEntry>& entries) {
    DirHandle d{::opendir(folder.c_str())};
    if (!d.dir) return;
    while (const dirent* ent = ::readdir(d.dir)) {
        std::string_view stem, ext;
        if (!split_extension(ent->d_name, stem, ext) || ext != "json") continue;
        const std::string id = is_valid_utf8(stem) ? std::string(stem) : std::string();
        const bool listed = std::any_of(entries.begin(), entries.end(),
                                        [&](const SavedSituationEntry& e) { return e.id == id; });
        if (listed) continue;
        SavedSituationEntry e;
        if (!read_entry(folder, ent->d_name, id, e)) continue;
        // Marked, so that the list tells which documents cannot be deleted.
        e.legacy = true;
        e.name = "(legacy) " + e.name;
        entries.push_back(std::move(e));
    }
}

}  // namespace

SituationFolders default_situation_folders() {
    SituationFolders f;
    const auto exe_dir = executable_dir();
    f.primary = (exe_dir && !exe_dir->empty() ? *exe_dir : fs::path(".")) / "saved_situations";
    if (auto data = user_data_dir()) f.legacy = *data / "TevloSolver" / "saved_situations";
    return f;
}

SituationFolders situation_folders() {
    {
        std::lock_guard lock(g_override_mutex);
        if (g_override) return *g_override;
    }
    return default_situation_folders();
}

void set_situation_folders(std::optional<SituationFolders> folders) {
    std::lock_guard lock(g_override_mutex);
    g_override = std::move(folders);
}

std::optional<std::string> check_situation_id(const std::string& id) {
    bool bad = id.empty() || id == "." || id == ".." || id.find_first_of("/\\:") != std::string::npos ||
               !is_valid_utf8(id);
    for (std::size_t i = 0; !bad && i < id.size();) {
        const CodePoint cp = decode_utf8(id, i);
        if (cp.value < 0x20 || (cp.value >= 0x7F && cp.value <= 0x9F)) bad = true;
        i += cp.length;
    }
    if (!bad) return std::nullopt;
    return "Invalid situation id (it must be a plain file name): " + quote_str_short(id);
}

namespace {

// Writes what `write` puts beside the target, then renames it over the
// target: a failed save leaves the previous document whole. `verdict`, asked
// once all is written, may still refuse the document. Whatever ends the save
// before the rename (a failed write, a refusal, running out of memory), the
// temporary file goes and the document the folder held stays as it was.
SituationOutcome write_situation_file(const SituationFolders& f, const std::string& id, const PieceWriter& write,
                                      const std::function<std::optional<std::string>()>& verdict) {
    const fs::path& folder = ensure_primary(f);
    std::string name;
    fs::path tmp;
    int fd = -1;
    int err = 0;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        name = temp_name();
        tmp = folder / name;
        // Noted before it exists: nothing is created that cannot be noted.
        std::lock_guard lock(g_temps_mutex);
        g_temps.insert(name);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        err = errno;
        if (fd < 0) g_temps.erase(name);
        if (fd < 0 && err != EEXIST) break;
    }
    if (fd < 0) {
        if (auto refusal = verdict()) return failure(*refusal);
        return failure("Failed to write: " + os_error_text(err));
    }
    struct TempFile {
        const fs::path& path;
        const std::string& name;
        int fd;
        bool kept = false;
        ~TempFile() {
            if (fd >= 0) ::close(fd);
            if (!kept) ::unlink(path.c_str());
            std::lock_guard lock(g_temps_mutex);
            g_temps.erase(name);
        }
    } temp{tmp, name, fd};
    err = 0;
    const PutPiece put = [&](std::string_view piece) {
        if (write_all(fd, piece)) return true;
        err = errno;
        return false;
    };
    bool ok = write(put);
    if (ok && ::fsync(fd) != 0) ok = false, err = errno;
    temp.fd = -1;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    const auto refusal = verdict();
    if (ok && !refusal && ::rename(tmp.c_str(), situation_file(folder, id).c_str()) != 0) ok = false, err = errno;
    temp.kept = ok && !refusal;
    if (refusal) return failure(*refusal);
    if (!ok) return failure("Failed to write: " + os_error_text(err ? err : EIO));
    return success();
}

}  // namespace

SituationOutcome save_situation(const SituationFolders& f, const std::string& id, const std::string& payload) {
    if (auto refusal = check_situation_id(id)) return failure(*refusal);
    if (auto refusal = payload_kind_refusal(payload)) return failure(*refusal);
    std::future<std::optional<std::string>> syntax;
    if (payload.size() >= kCheckBesideWriteFrom) {
        try {
            syntax = std::async(std::launch::async, [&payload] { return payload_syntax_refusal(payload); });
        } catch (const std::exception&) {
            // No thread (or memory for one) to spare: checked below, after the write.
        }
    } else if (auto refusal = payload_syntax_refusal(payload)) {
        return failure(*refusal);
    }
    // The check reads `payload` until it is asked for its verdict.
    const auto verdict = [&]() -> std::optional<std::string> {
        if (syntax.valid()) return syntax.get();
        return payload.size() >= kCheckBesideWriteFrom ? payload_syntax_refusal(payload) : std::nullopt;
    };
    // A check still reading `payload` is waited for however the write ends.
    struct Waited {
        std::future<std::optional<std::string>>& syntax;
        ~Waited() {
            if (syntax.valid()) syntax.wait();
        }
    } waited{syntax};
    return write_situation_file(f, id, [&](const PutPiece& put) { return put(payload); }, verdict);
}

SituationOutcome load_situation(const SituationFolders& f, const std::string& id) {
    if (auto refusal = check_situation_id(id)) return failure(*refusal);
    const fs::path& primary = ensure_primary(f);
    const std::string name = id + ".json";
    if (entry_exists(primary / name)) {
        console_errf("[LOAD] Reading from primary: {}", quoted_path(primary / name));
        return read_text_file(primary, name);
    }
    if (f.legacy && entry_exists(*f.legacy / name)) {
        console_errf("[LOAD] Reading from legacy: {}", quoted_path(*f.legacy / name));
        return read_text_file(*f.legacy, name);
    }
    return failure("Situation not found: " + id);
}

SituationOutcome delete_situation(const SituationFolders& f, const std::string& id) {
    if (auto refusal = check_situation_id(id)) return failure(*refusal);
    const fs::path primary = situation_file(ensure_primary(f), id);
    if (entry_exists(primary)) {
        if (::unlink(primary.c_str()) != 0) return failure("Failed to delete: " + os_error_text(errno));
        return success();
    }
    // The older folder is never written: saying the document is gone while it
    // stays would bring it back on the next listing.
    if (f.legacy && entry_exists(situation_file(*f.legacy, id))) return failure(std::string(kLegacyDeleteRefusal));
    return success();
}

SituationOutcome list_saved_situations(const SituationFolders& f) {
    const fs::path& folder = ensure_primary(f);
    console_errf("[LIST] Scanning saved situations in: {}", quoted_path(folder));
    SituationOutcome o = success();
    {
        DirHandle d{::opendir(folder.c_str())};
        if (!d.dir) return failure("Failed to list dir: " + os_error_text(errno));
        while (const dirent* ent = ::readdir(d.dir)) {
            remove_if_stale_temp(::dirfd(d.dir), ent->d_name);
            std::string_view stem, ext;
            if (!split_extension(ent->d_name, stem, ext) || ext != "json") continue;
            SavedSituationEntry e;
            if (read_entry(folder, ent->d_name, is_valid_utf8(stem) ? stem : "", e)) o.entries.push_back(std::move(e));
        }
    }
    std::error_code ec;
    if (f.legacy && fs::is_directory(*f.legacy, ec) && !fs::equivalent(*f.legacy, folder, ec)) {
        console_errf("[LIST] Also scanning legacy dir: {}", quoted_path(*f.legacy));
        scan_legacy(*f.legacy, o.entries);
    }
    const auto key = [](const SavedSituationEntry& e) { return std::isfinite(e.created_at) ? e.created_at : 0.0; };
    std::stable_sort(o.entries.begin(), o.entries.end(),
                     [&](const SavedSituationEntry& a, const SavedSituationEntry& b) { return key(a) > key(b); });
    console_errf("[LIST] Found {} saved situations", o.entries.size());
    return o;
}

std::string situation_list_json(const std::vector<SavedSituationEntry>& entries) {
    JsonWriter w;
    json_begin_array(w);
    for (const auto& e : entries) {
        json_begin_object(w);
        json_key(w, "id");
        json_string(w, e.id);
        json_key(w, "name");
        json_string(w, e.name);
        json_key(w, "createdAt");
        json_double(w, e.created_at);
        json_key(w, "street");
        json_string(w, e.street);
        json_key(w, "board");
        json_value(w, e.board);
        json_key(w, "solved");
        json_bool(w, e.solved);
        json_key(w, "fileSize");
        json_uint(w, e.file_size);
        json_key(w, "legacy");
        json_bool(w, e.legacy);
        json_key(w, "stoppedAt");
        json_value(w, e.stopped_at);
        json_end_object(w);
    }
    json_end_array(w);
    return std::move(w.out);
}

namespace {

constexpr std::string_view kFlopBundlesKey = ",\"flopBundles\":";

bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The document without its closing brace (and the blanks around it), or
// nothing when it does not end with one.
std::optional<std::string_view> before_closing_brace(std::string_view doc) {
    while (!doc.empty() && is_json_blank(doc.back())) doc.remove_suffix(1);
    if (doc.empty() || doc.back() != '}') return std::nullopt;
    doc.remove_suffix(1);
    while (!doc.empty() && is_json_blank(doc.back())) doc.remove_suffix(1);
    return doc;
}

// The document up to its closing `"flopBundles":null}`, with that key but
// not its value, or nothing when it does not end so.
std::optional<std::string_view> flop_bundles_head(std::string_view document) {
    const auto body = before_closing_brace(document);
    const std::string tail = std::string(kFlopBundlesKey) + "null";
    if (!body || body->size() < tail.size() || body->substr(body->size() - tail.size()) != tail) return std::nullopt;
    return body->substr(0, body->size() - 4);
}

}  // namespace

std::optional<std::string> with_flop_bundles(std::string_view document, std::string_view exported) {
    const auto head = flop_bundles_head(document);
    if (!head) return std::nullopt;
    std::string out;
    out.reserve(head->size() + exported.size() + 1);
    out.append(*head);
    out.append(exported);
    out.push_back('}');
    return out;
}

std::optional<std::string> flop_bundles_save_refusal(const std::string& id, std::string_view document) {
    if (!flop_bundles_head(document))
        return "The situation must end with \"flopBundles\":null to take the flop bundles";
    if (auto refusal = check_situation_id(id)) return refusal;
    if (auto refusal = payload_kind_refusal(document)) return refusal;
    // The bundles' string takes the place of null: the document is valid
    // JSON with it exactly when it is with null.
    return payload_syntax_refusal(document);
}

SituationOutcome save_situation_with_flop_bundles(const SituationFolders& f, const std::string& id,
                                                  std::string_view document, const PieceWriter& bundles,
                                                  std::uint64_t* text_length) {
    const std::optional<std::string_view> head = flop_bundles_head(document);
    if (!head) return failure("The situation must end with \"flopBundles\":null to take the flop bundles");
    std::uint64_t length = 0;
    SituationOutcome o = write_situation_file(
        f, id,
        [&](const PutPiece& put) {
            const PutPiece counted = [&](std::string_view piece) {
                length += utf16_length(piece);
                return put(piece);
            };
            return counted(*head) && bundles(counted) && counted("}");
        },
        [] { return std::optional<std::string>(); });
    if (text_length) *text_length = length;
    return o;
}

std::optional<TakenFlopBundles> take_flop_bundles(std::string_view document) {
    const auto body = before_closing_brace(document);
    if (!body) return std::nullopt;
    // Outside strings a quote is never preceded by a comma, so the last
    // `,"flopBundles":` is a key; it is the top level's when its string value
    // runs to the document's closing brace.
    const std::size_t at = body->rfind(kFlopBundlesKey);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view value = body->substr(at + kFlopBundlesKey.size());
    TakenFlopBundles taken;
    JsonScan scan(value);
    if (!scan.string(taken.bundles) || !scan.at_end()) {
        // Rarer escapes are left to the full reader.
        const JsonResult<JsonValue> parsed = parse_json(value);
        if (!parsed.ok() || !parsed.value->is_string()) return std::nullopt;
        taken.bundles = parsed.value->get<std::string>();
    }
    if (taken.bundles.empty()) return std::nullopt;
    taken.document.reserve(at + kFlopBundlesKey.size() + 5);
    taken.document.append(body->substr(0, at + kFlopBundlesKey.size()));
    taken.document.append("null}");
    return taken;
}

}  // namespace tevlo
