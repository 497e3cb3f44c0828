#include "app/situations.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/json_parse.h"
#include "app/json_scan.h"
#include "app/json_writer.h"
#include "app/text_parse.h"
#include "common/console.h"
#include "common/format.h"
#include "common/paths.h"
#include "common/text.h"

namespace tevlo {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kHeadBytes = 8192;

std::mutex g_override_mutex;
std::optional<SituationFolders> g_override;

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

bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Reads a whole file that must hold UTF-8 text.
SituationOutcome read_text_file(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure("Failed to read: " + os_error_text(errno));
    std::string data;
    char buf[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int e = errno;
            ::close(fd);
            return failure("Failed to read: " + os_error_text(e));
        }
        if (got == 0) break;
        data.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);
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

// Position just after "\"key\":", or npos.
std::size_t after_key(std::string_view text, std::string_view key) {
    const std::string pattern = fmt::format("\"{}\":", key);
    const auto at = text.find(pattern);
    return at == std::string_view::npos ? at : at + pattern.size();
}

std::string json_string_field(std::string_view text, std::string_view key) {
    auto pos = after_key(text, key);
    if (pos == std::string_view::npos || pos >= text.size() || text[pos] != '"') return {};
    ++pos;
    const auto close = text.find('"', pos);
    if (close == std::string_view::npos) return {};
    return std::string(text.substr(pos, close - pos));
}

double created_at_field(std::string_view text) {
    const auto pos = after_key(text, "createdAt");
    if (pos == std::string_view::npos) return 0.0;
    auto end = text.find_first_of(" ,}", pos);
    if (end == std::string_view::npos) end = text.size();
    double v = 0.0;
    std::string reason;
    return parse_decimal_f64(text.substr(pos, end - pos), v, reason) ? v : 0.0;
}

bool solved_field(std::string_view text) {
    const auto pos = after_key(text, "solved");
    return pos != std::string_view::npos && text.substr(pos).starts_with("true");
}

JsonValue board_field(std::string_view text) {
    const auto pos = after_key(text, "board");
    if (pos == std::string_view::npos || pos >= text.size() || text[pos] != '[') return JsonValue::array();
    const auto close = text.find(']', pos);
    if (close == std::string_view::npos) return JsonValue::array();
    auto parsed = parse_json(text.substr(pos, close - pos + 1));
    return parsed.ok() ? std::move(*parsed.value) : JsonValue::array();
}

struct DirHandle {
    DIR* dir = nullptr;
    ~DirHandle() {
        if (dir) ::closedir(dir);
    }
};

// A primary entry: read the head of the file, take the fields from it.
bool read_primary_entry(int dir_fd, const char* name, std::string_view stem, SavedSituationEntry& e) {
    // Non-blocking, so a FIFO named like a situation cannot stall the listing.
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string head(kHeadBytes, '\0');
    ssize_t got;
    do {
        got = ::read(fd, head.data(), kHeadBytes);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::string text = utf8_lossy(head);

    e.id = std::string(stem);
    e.name = json_string_field(text, "name");
    if (e.name.empty()) e.name = "Untitled";
    e.created_at = created_at_field(text);
    e.street = json_string_field(text, "street");
    if (e.street.empty()) e.street = "flop";
    e.board = board_field(text);
    e.solved = solved_field(text);
    e.file_size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void scan_legacy(const fs::path& folder, std::vector<SavedSituationEntry>& entries) {
    DirHandle d{::opendir(folder.c_str())};
    if (!d.dir) return;
    while (const dirent* ent = ::readdir(d.dir)) {
        std::string_view stem, ext;
        if (!split_extension(ent->d_name, stem, ext) || ext != "json") continue;
        struct stat st {};
        if (::fstatat(::dirfd(d.dir), ent->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        const std::string id = is_valid_utf8(stem) ? std::string(stem) : std::string();
        const bool listed = std::any_of(entries.begin(), entries.end(),
                                        [&](const SavedSituationEntry& e) { return e.id == id; });
        if (listed) continue;
        SavedSituationEntry e;
        e.id = id;
        e.name = "(legacy) Untitled";
        e.created_at = 0.0;
        e.street = "flop";
        e.solved = true;
        e.file_size = static_cast<std::uint64_t>(st.st_size);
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
    return "Invalid situation id (it must be a plain file name): " + quote_str(id);
}

SituationOutcome save_situation(const SituationFolders& f, const std::string& id, const std::string& payload) {
    if (auto refusal = check_situation_id(id)) return failure(*refusal);
    const fs::path& folder = ensure_primary(f);
    // Write beside the target, then rename over it: a failed save leaves the
    // previous document whole.
    static std::atomic<unsigned> counter{0};
    const fs::path tmp = folder / fmt::format(".tevlo-save-{}-{}.tmp", ::getpid(), counter++);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return failure("Failed to write: " + os_error_text(errno));
    bool ok = write_all(fd, payload) && ::fsync(fd) == 0;
    int err = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && ::rename(tmp.c_str(), situation_file(folder, id).c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        ::unlink(tmp.c_str());
        return failure("Failed to write: " + os_error_text(err ? err : EIO));
    }
    return success();
}

SituationOutcome load_situation(const SituationFolders& f, const std::string& id) {
    if (auto refusal = check_situation_id(id)) return failure(*refusal);
    const fs::path primary = situation_file(ensure_primary(f), id);
    if (path_exists(primary)) {
        console_errf("[LOAD] Reading from primary: {}", quoted_path(primary));
        return read_text_file(primary);
    }
    if (f.legacy) {
        const fs::path legacy = situation_file(*f.legacy, id);
        if (path_exists(legacy)) {
            console_errf("[LOAD] Reading from legacy: {}", quoted_path(legacy));
            return read_text_file(legacy);
        }
    }
    return failure("Situation not found: " + id);
}

SituationOutcome delete_situation(const SituationFolders& f, const std::string& id) {
    if (auto refusal = check_situation_id(id)) return failure(*refusal);
    const fs::path primary = situation_file(ensure_primary(f), id);
    if (!path_exists(primary)) return success();
    if (::unlink(primary.c_str()) != 0) return failure("Failed to delete: " + os_error_text(errno));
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
            std::string_view stem, ext;
            if (!split_extension(ent->d_name, stem, ext) || ext != "json") continue;
            SavedSituationEntry e;
            if (read_primary_entry(::dirfd(d.dir), ent->d_name, is_valid_utf8(stem) ? stem : "", e))
                o.entries.push_back(std::move(e));
        }
    }
    std::error_code ec;
    if (f.legacy && path_exists(*f.legacy) && !fs::equivalent(*f.legacy, folder, ec)) {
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

}  // namespace

std::optional<std::string> with_flop_bundles(std::string_view document, std::string_view exported) {
    const auto body = before_closing_brace(document);
    const std::string tail = std::string(kFlopBundlesKey) + "null";
    if (!body || body->size() < tail.size() || body->substr(body->size() - tail.size()) != tail) return std::nullopt;
    std::string out;
    out.reserve(body->size() - 4 + exported.size() + 1);
    out.append(body->substr(0, body->size() - 4));
    out.append(exported);
    out.push_back('}');
    return out;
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
