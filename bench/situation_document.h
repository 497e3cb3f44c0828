// The saved situation the page builds around a solved flop: its document
// (the flop result and the exported bundles as text) and the arguments of the
// `save_situation` command that carries it.
#pragma once

#include <string>
#include <string_view>

#include "app/json_writer.h"

namespace tevlo::bench {

inline std::string json_string_of(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

inline std::string situation_document(const std::string& slim_result_json, const std::string& bundles) {
    return R"({"version":1,"id":"sit-bench","name":"flop_medium","createdAt":1700000000000,"activeVillainId":"BTN",)"
           R"("table":{"players":[],"heroPosition":"CO","maxPlayers":6},)"
           R"("game":{"street":"flop","board":["Kd","7h","2c"],"pot":20,"stackUnit":"bb"},"hero":{"hand":null},)"
           R"("solved":true,"solverComboBundle":null,"turnSolveBundle":)" +
           slim_result_json +
           R"(,"frozenHeroRange":null,"frozenVillainRange":null,"frozenBetFractions":[0.75],)"
           R"("frozenTurnBetFractions":[0.33,0.75],"frozenFlopTurnBetFractions":[0.66],"flopBundles":)" +
           json_string_of(bundles) + "}";
}

inline std::string save_situation_args(const std::string& document) {
    return R"({"id":"sit-bench","payload":)" + json_string_of(document) + "}";
}

}  // namespace tevlo::bench
