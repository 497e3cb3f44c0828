// Saving and listing situations of the size a solved flop produces (a
// document of about 130 MB): the seconds of one save (best of several) and of
// one listing of a folder holding a few such documents.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/situations.h"
#include "bench_util.h"
#include "situation_document.h"

namespace {

using namespace tevlo;
using namespace tevlo::bench;

// A result text of nested rows, and a bundle export of about `bytes`, both
// of numbers written the way the writers write them.
std::string rows_text(std::size_t bytes) {
    std::string out = "{\"rows\":[";
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        if (i) out += ',';
        out += "{\"hand\":\"AsKd\",\"freqs\":[0.125,0.5,0.375],\"evs\":[1.25e-3,-3.5,12.0]}";
    }
    out += "]}";
    return out;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("tevlo_bench_situations_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const SituationFolders folders{root / "saved", std::nullopt};

    const std::string doc = situation_document(rows_text(30'000'000), rows_text(90'000'000));
    std::printf("document: %.1f MB\n", static_cast<double>(doc.size()) / 1e6);

    double best = 1e9;
    for (int k = 0; k < 5; ++k) {
        const auto start = Clock::now();
        const auto saved = save_situation(folders, "big" + std::to_string(k % 3), doc);
        const double secs = seconds_since(start);
        if (!saved.ok) {
            std::fprintf(stderr, "save failed: %s\n", saved.error.c_str());
            return 1;
        }
        best = std::min(best, secs);
    }
    std::printf("save: %.3f s (best of 5)\n", best);

    best = 1e9;
    for (int k = 0; k < 5; ++k) {
        const auto start = Clock::now();
        const auto listed = list_saved_situations(folders);
        best = std::min(best, seconds_since(start));
        if (!listed.ok || listed.entries.size() != 3) {
            std::fprintf(stderr, "listing failed\n");
            return 1;
        }
    }
    std::printf("list of 3 documents: %.4f s (best of 5)\n", best);
    fs::remove_all(root);
    return 0;
}
