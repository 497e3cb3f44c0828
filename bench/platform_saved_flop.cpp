// A solved flop saved as a situation and loaded back through the HTTP bridge,
// as the page does it: the size of flop_medium's bundle export (and of the
// form it had before numbers were written short and the repeated bundles
// dropped), the seconds to save and to load the situation, and how fast the
// back end parses a large saved-situation document.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <httplib.h>

#include "app/bundle_store.h"
#include "app/handler.h"
#include "app/json_parse.h"
#include "app/json_writer.h"
#include "app/records_json.h"
#include "app/situations.h"
#include "bench_util.h"
#include "platform/http_bridge.h"

namespace {

using namespace tevlo;
using namespace tevlo::bench;

constexpr const char* kToken = "bench0123456789abcdef0123456789abcdef0123456789abcdef0123456789ab";

double mb(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

struct Bridge {
    BridgeHandle handle;
    std::unique_ptr<httplib::Client> client;

    // The reply body of one command; exits on a failure.
    std::string invoke(const std::string& name, const std::string& args) {
        const httplib::Headers cookie{{"Cookie", std::string("tevlo_token=") + kToken}};
        auto res = client->Post("/invoke/" + name, cookie, args, "application/json");
        if (!res || res->status != 200) {
            std::fprintf(stderr, "%s failed: %s\n", name.c_str(), res ? res->body.c_str() : "no answer");
            std::exit(1);
        }
        return res->body;
    }
};

std::string json_string_of(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

std::string string_value(const std::string& reply) { return parse_json(reply).value->get<std::string>(); }

// The bundle document in the form export wrote before: every number as the
// double its float widens to, and the river bundles written out again
// beside the path bundle they repeat.
std::string former_export(const std::string& doc_text) {
    const JsonValue doc = *parse_json(doc_text).value;
    std::vector<TurnPathBundle> paths;
    read_turn_path_bundle_list(doc["path_bundles"], paths);
    std::vector<std::string> cards = doc["river_cards"].get<std::vector<std::string>>();
    JsonWriter w;
    w.floats = FloatForm::Widened;
    json_begin_object(w);
    json_key(w, "path_bundles");
    write_json(w, paths);
    json_key(w, "river_bundles");
    write_json(w, paths.empty() ? std::vector<RiverBundle>{} : paths.front().river_bundles);
    json_key(w, "river_cards");
    write_json(w, cards);
    json_end_object(w);
    return std::move(w.out);
}

// The page's situation document around a flop result and its bundles.
std::string situation_document(const std::string& slim_result, const std::string& bundles) {
    return R"({"version":1,"id":"sit-bench","name":"flop_medium","createdAt":1700000000000,"activeVillainId":"BTN",)"
           R"("table":{"players":[],"heroPosition":"CO","maxPlayers":6},)"
           R"("game":{"street":"flop","board":["Kd","7h","2c"],"pot":20,"stackUnit":"bb"},"hero":{"hand":null},)"
           R"("solved":true,"solverComboBundle":null,"turnSolveBundle":)" +
           slim_result +
           R"(,"frozenHeroRange":null,"frozenVillainRange":null,"frozenBetFractions":[0.75],)"
           R"("frozenTurnBetFractions":[0.33,0.75],"frozenFlopTurnBetFractions":[0.66],"flopBundles":)" +
           json_string_of(bundles) + "}";
}

}  // namespace

int main() {
    const auto spots = spot_files("flop_medium");
    if (spots.empty()) return 0;
    std::ifstream spot_file(spots.front());
    std::stringstream spot;
    spot << spot_file.rdbuf();

    const auto folder = std::filesystem::temp_directory_path() / ("tevlo_bench_situations_" + std::to_string(::getpid()));
    set_situation_folders(SituationFolders{folder, std::nullopt});

    BridgeOptions options;
    options.token = kToken;
    options.run_command = [](const std::string& name, std::string args, const EventSink& events, ReplyFn reply) {
        handle_command(name, std::move(args), events, std::move(reply));
    };
    std::string error;
    auto handle = start_http_bridge(std::move(options), error);
    if (!handle) {
        std::fprintf(stderr, "bridge: %s\n", error.c_str());
        return 1;
    }
    Bridge bridge{*handle, std::make_unique<httplib::Client>("127.0.0.1", handle->port)};
    bridge.client->set_read_timeout(600, 0);

    bridge.invoke("solve_flop", "{\"input\":" + spot.str() + "}");
    std::string status;
    while ((status = bridge.invoke("get_flop_solve_status", "{}")).rfind(R"({"status":"running")", 0) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const JsonValue slim = (*parse_json(status).value)["result"];

    // Saving: the export, then the document with it.
    auto start = Clock::now();
    const std::string bundles = string_value(bridge.invoke("export_flop_bundles", "{}"));
    const std::string document = situation_document(json_text(slim), bundles);
    const std::string save_args = R"({"id":"sit-bench","payload":)" + json_string_of(document) + "}";
    bridge.invoke("save_situation", save_args);
    const double save_s = seconds_since(start);

    // Loading: the document, then its bundles back into the stores.
    start = Clock::now();
    const std::string loaded = string_value(bridge.invoke("load_situation", R"({"id":"sit-bench"})"));
    const JsonValue doc = *parse_json(loaded).value;
    bridge.invoke("import_flop_bundles", "{\"data\":" + json_string_of(doc["flopBundles"].get<std::string>()) + "}");
    const double load_s = seconds_since(start);

    const std::string before = former_export(bundles);
    std::printf("flop_medium export: %.1f MB in the former form, %.1f MB now; situation document %.1f MB\n",
                mb(before.size()), mb(bundles.size()), mb(document.size()));
    std::printf("flop_medium situation through the bridge: save %.2f s (export and save), load %.2f s (load and import)\n",
                save_s, load_s);

    // Reading: the save command's arguments as every command's are parsed,
    // and the bundle document as the import reads it.
    const auto rate = [](std::size_t bytes, auto run) {
        const auto begin = Clock::now();
        int runs = 0;
        do {
            run();
            ++runs;
        } while (seconds_since(begin) < 2.0);
        return mb(bytes) * runs / seconds_since(begin);
    };
    std::printf("JSON parse of the save_situation arguments (%.1f MB): %.0f MB/s\n", mb(save_args.size()),
                rate(save_args.size(), [&] { parse_json(save_args); }));
    std::printf("import_flop_bundles reading the bundle document (%.1f MB): %.0f MB/s\n", mb(bundles.size()),
                rate(bundles.size(), [&] { import_flop_bundles(bundles); }));
    std::fflush(stdout);
    stop_http_bridge(bridge.handle);
    std::filesystem::remove_all(folder);
    return 0;
}
