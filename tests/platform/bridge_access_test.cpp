// Who may talk to the bridge: the token (query or cookies), Host and Origin.
#include <gtest/gtest.h>

#include "bridge_fixture.h"

namespace tevlo::test {
namespace {

// One row of the access table: the request to send and the status the bridge must answer with,
// where 200 means the command handler ran and 403 means it must not have.
struct AccessCase {
    const char* what;
    const char* method;  // GET or POST
    std::string path;    // {TOKEN} and {PORT} are filled in
    // Pairs are sent in order after placeholder filling, and a repeated name becomes a separate
    // header, so one case can send two Cookie headers.
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
};

// Replaces every occurrence of each placeholder, searching again from the start after each
// replacement; with port 4000, "tevlo_token_{PORT}={TOKEN}" becomes "tevlo_token_4000=" followed
// by the whole test token.
std::string fill(std::string s, int port) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{TOKEN}", kTestToken}, {"{PORT}", std::to_string(port)}}) {
        for (auto at = s.find(key); at != std::string::npos; at = s.find(key)) s.replace(at, key.size(), value);
    }
    return s;
}

// Each case gets a fresh client, so no case reuses a connection that an earlier case opened or got
// refused on.
TEST_F(BridgeTest, RequestsWithoutValidAccessAreRefusedAndRunNothing) {
    start();
    // The plain cookie name every bridge shares, and the one named after this bridge's port, which
    // takes precedence when present.
    const std::string cookie = "tevlo_token={TOKEN}";
    const std::string port_cookie = "tevlo_token_{PORT}={TOKEN}";
    const std::vector<AccessCase> cases = {
        {"no token, page", "GET", "/", {}, 403},
        {"no token, help", "GET", "/help", {}, 403},
        {"no token, events", "GET", "/events", {}, 403},
        {"no token, command", "POST", "/invoke/get_solver_progress", {}, 403},
        {"no token, unknown path", "GET", "/no/such/file", {}, 403},
        {"wrong cookie", "POST", "/invoke/get_solver_progress", {{"Cookie", "tevlo_token=abc"}}, 403},
        {"cookie one character short", "POST", "/invoke/x", {{"Cookie", "tevlo_token=" + std::string(kTestToken).substr(1)}}, 403},
        {"good cookie", "POST", "/invoke/x", {{"Cookie", cookie}}, 200},
        {"cookie under another name", "POST", "/invoke/x", {{"Cookie", "token={TOKEN}"}}, 403},
        {"wrong query token beats a good cookie", "POST", "/invoke/x?token=nope", {{"Cookie", cookie}}, 403},
        {"empty query token", "GET", "/?token=", {}, 403},
        {"foreign Host", "POST", "/invoke/x", {{"Cookie", cookie}, {"Host", "evil.example:{PORT}"}}, 403},
        {"Host on another port", "POST", "/invoke/x", {{"Cookie", cookie}, {"Host", "127.0.0.1:1"}}, 403},
        {"Host without port", "POST", "/invoke/x", {{"Cookie", cookie}, {"Host", "127.0.0.1"}}, 403},
        {"Host localhost", "POST", "/invoke/x", {{"Cookie", cookie}, {"Host", "localhost:{PORT}"}}, 200},
        {"Host LOCALHOST", "POST", "/invoke/x", {{"Cookie", cookie}, {"Host", "LOCALHOST:{PORT}"}}, 200},
        {"foreign Origin", "POST", "/invoke/x", {{"Cookie", cookie}, {"Origin", "http://evil.example"}}, 403},
        {"opaque Origin", "POST", "/invoke/x", {{"Cookie", cookie}, {"Origin", "null"}}, 403},
        {"https Origin", "POST", "/invoke/x", {{"Cookie", cookie}, {"Origin", "https://127.0.0.1:{PORT}"}}, 403},
        {"Origin on another port", "GET", "/events", {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:1"}}, 403},
        {"own Origin", "POST", "/invoke/x", {{"Cookie", cookie}, {"Origin", "http://127.0.0.1:{PORT}"}}, 200},
        {"own Origin by name", "POST", "/invoke/x", {{"Cookie", cookie}, {"Origin", "http://localhost:{PORT}"}}, 200},
        {"cookie among others", "POST", "/invoke/x", {{"Cookie", "a=1; tevlo_token={TOKEN}; b=2"}}, 200},
        {"query token on a command", "POST", "/invoke/x?token={TOKEN}", {}, 200},
        // The port's own cookie decides when it is there; the plain one only without it.
        {"port cookie", "POST", "/invoke/x", {{"Cookie", port_cookie}}, 200},
        {"wrong port cookie", "POST", "/invoke/x", {{"Cookie", "tevlo_token_{PORT}=abc"}}, 403},
        {"empty port cookie", "POST", "/invoke/x", {{"Cookie", "tevlo_token_{PORT}="}}, 403},
        {"stale plain cookie before a good port cookie", "POST", "/invoke/x",
         {{"Cookie", "tevlo_token=abc; " + port_cookie}}, 200},
        {"stale plain cookie after a good port cookie", "POST", "/invoke/x",
         {{"Cookie", port_cookie + "; tevlo_token=abc"}}, 200},
        {"good plain cookie beside a wrong port cookie", "POST", "/invoke/x",
         {{"Cookie", cookie + "; tevlo_token_{PORT}=abc"}}, 403},
        {"stale plain cookie, good port cookie in a later header", "POST", "/invoke/x",
         {{"Cookie", "tevlo_token=abc"}, {"Cookie", port_cookie}}, 200},
        {"good plain cookie, wrong port cookie in a later header", "POST", "/invoke/x",
         {{"Cookie", cookie}, {"Cookie", "tevlo_token_{PORT}=abc"}}, 403},
        {"wrong port cookie, good plain cookie in a later header", "POST", "/invoke/x",
         {{"Cookie", "tevlo_token_{PORT}=abc"}, {"Cookie", cookie}}, 403},
        {"the first port cookie counts", "POST", "/invoke/x",
         {{"Cookie", "tevlo_token_{PORT}=abc; " + port_cookie}}, 403},
        {"another port's cookie alone", "POST", "/invoke/x", {{"Cookie", "tevlo_token_1={TOKEN}"}}, 403},
        {"a cookie whose name only begins with ours", "POST", "/invoke/x", {{"Cookie", "tevlo_token_{PORT}0={TOKEN}"}}, 403},
        {"another port's cookie beside a good plain one", "POST", "/invoke/x",
         {{"Cookie", "tevlo_token_1=abc; " + cookie}}, 200},
        {"good query token beside a wrong port cookie", "POST", "/invoke/x?token={TOKEN}",
         {{"Cookie", "tevlo_token_{PORT}=abc"}}, 200},
        {"wrong query token beats a good port cookie", "POST", "/invoke/x?token=nope", {{"Cookie", port_cookie}}, 403},
        {"port cookie, foreign Host", "POST", "/invoke/x", {{"Cookie", port_cookie}, {"Host", "evil.example:{PORT}"}}, 403},
        {"port cookie, foreign Origin", "POST", "/invoke/x", {{"Cookie", port_cookie}, {"Origin", "http://evil.example"}}, 403},
    };
    // The cases run against one started bridge, so the handler's call log gathers across all of
    // them and is checked only at the end.
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto cl = client();
        httplib::Headers headers;
        // Header values are filled per case so that {PORT} in Host, Origin or a cookie name
        // matches the port the bridge actually bound.
        for (const auto& [k, v] : c.headers) headers.emplace(k, fill(v, bridge_.port));
        const std::string path = fill(c.path, bridge_.port);
        // POST always carries "{}" as a JSON body; GET carries none.
        auto res = std::string(c.method) == "GET" ? cl.Get(path.c_str(), headers)
                                                  : cl.Post(path.c_str(), headers, "{}", "application/json");
        // An ASSERT inside the loop stops the whole test at the first case that gets no reply,
        // with the case name from SCOPED_TRACE.
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // No reply, allowed or refused, carries a CORS allow header, so a page from another origin
        // cannot read the bridge's answers.
        EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    }
    // Only the cases answered 200 reached the handler.
    int allowed = 0;
    // Each bool adds 0 or 1, counting the cases expected to reach the handler.
    for (const AccessCase& c : cases) allowed += c.status == 200;
    // Equality shows that no refused request ever reached run_command, and that each allowed one
    // reached it exactly once.
    EXPECT_EQ(static_cast<int>(calls().size()), allowed);
}

TEST_F(BridgeTest, TokenVisitSetsTheCookieAndRedirectsWithoutTheQuery) {
    start();
    struct Visit {
        std::string path;
        std::string location;
    };
    // The third path begins with two slashes; expecting Location "/" shows the redirect is not
    // built from a path that a browser would read as another host.
    for (const Visit& v : {Visit{"/?token={TOKEN}", "/"}, Visit{"/help?token={TOKEN}", "/help"},
                           Visit{"//evil.example/?token={TOKEN}", "/"}}) {
        SCOPED_TRACE(v.path);
        auto cl = client();
        auto res = cl.Get(fill(v.path, bridge_.port).c_str());
        ASSERT_TRUE(res);
        // 303 makes the browser follow with a GET to the same path without the token in its
        // address.
        EXPECT_EQ(res->status, 303);
        EXPECT_EQ(res->get_header_value("Location"), v.location);
        // Named after the port: another copy's page in the same browser keeps its own.
        EXPECT_EQ(res->get_header_value("Set-Cookie"), "tevlo_token_" + std::to_string(bridge_.port) + "=" +
                                                           kTestToken + "; HttpOnly; SameSite=Strict; Path=/");
    }
    // A token visit only sets the cookie and redirects; it never runs a command.
    EXPECT_TRUE(calls().empty());
}

TEST_F(BridgeTest, LaunchAddressCarriesPortAndToken) {
    start();
    EXPECT_GT(bridge_.port, 0);
    // The launch address is what a browser opens first: loopback, the bound port and the token in
    // the query, which the visit above trades for the port-named cookie.
    EXPECT_EQ(bridge_address(bridge_), "http://127.0.0.1:" + std::to_string(bridge_.port) + "/?token=" + kTestToken);
}

// Here start_http_bridge is called without the fixture; a falsy result with a non-empty error
// marks refusal.
TEST(BridgeStart, RefusesToRunWithoutTokenOrHandler) {
    std::string error;
    BridgeOptions no_token;
    // Handler present but token left empty.
    no_token.run_command = [](const std::string&, const std::string&, const EventSink&, ReplyFn) {};
    EXPECT_FALSE(start_http_bridge(no_token, error));
    EXPECT_FALSE(error.empty());

    // Token present but run_command left unset.
    BridgeOptions no_handler;
    no_handler.token = kTestToken;
    // Cleared so the second check cannot pass on the first failure's message.
    error.clear();
    EXPECT_FALSE(start_http_bridge(no_handler, error));
    EXPECT_FALSE(error.empty());
}

TEST(BridgeStart, ReportsAPortInUse) {
    BridgeOptions first;
    first.token = kTestToken;
    // The handler replies at once with success and the text "null", so the first bridge can start
    // and hold its port.
    first.run_command = [](const std::string&, const std::string&, const EventSink&, ReplyFn r) { r({true, "null"}); };
    std::string error;
    auto a = start_http_bridge(first, error);
    ASSERT_TRUE(a) << error;
    // Same token and handler as the first bridge; only the port is forced to the one the first
    // bridge holds.
    BridgeOptions second = first;
    second.port = a->port;
    auto b = start_http_bridge(second, error);
    EXPECT_FALSE(b);
    // The error must name the busy port, not just report a failure.
    EXPECT_NE(error.find(std::to_string(a->port)), std::string::npos) << error;
    // Stopped by hand, since this plain TEST has no fixture TearDown to do it.
    stop_http_bridge(*a);
}

}  // namespace
}  // namespace tevlo::test
