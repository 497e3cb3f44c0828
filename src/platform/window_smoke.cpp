/*
 * Runs the window self-check as a stage machine polled every 100 ms on the GTK main loop. An
 * injected user script collects policy violations, script errors and the probe's reply in
 * window.__tevloSmoke. tick waits for the page's ready flag, checks the window's size and title,
 * asks for a too-small resize, then injects the probe command and polls until both the reply and
 * the blocked image's report are in. g_smoke holds the shared state, and busy stops a second
 * evaluation from starting while one is pending. A separate timer exits with code 3 if a stage
 * never completes.
 */
#include "platform/window_smoke.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/page_policy.h"

namespace tevlo {

namespace {

// Injected at document start in the top frame, so its listeners exist before the page's own
// scripts run; the capture-phase listener on document sees every violation report.
constexpr const char* kProbe = R"JS((() => {
  const s = { violations: [], errors: [], reply: null };
  window.__tevloSmoke = s;
  document.addEventListener('securitypolicyviolation',
    (e) => s.violations.push(e.violatedDirective + ' ' + e.blockedURI), true);
  window.addEventListener('error', (e) => s.errors.push(String(e.message)));
  window.addEventListener('unhandledrejection', (e) => s.errors.push('unhandled rejection: ' + String(e.reason)));
})();)JS";

// A command through the page's own channel (answer caught by id), and an image
// from a foreign origin that the security policy must block.
constexpr const char* kProbeId = "-7001";
// The page's policy must refuse this URL; judge_probe accepts only an img-src violation naming it
// and fails on any other violation.
constexpr const char* kBlockedImage = "http://127.0.0.1:9/tevlo-smoke.png";

// Wraps window.__tevloReply so that only the answer for kProbeId lands in s.reply, and restores
// the original hook at once; other ids pass through to the page's handler. kProbeId is spliced in
// unquoted, so it must stay a JavaScript integer literal.
std::string kick_script() {
    return std::string(R"JS((() => {
  const s = window.__tevloSmoke;
  const original = window.__tevloReply;
  window.__tevloReply = function (id, ok, body) {
    if (id === )JS") + kProbeId + R"JS() { s.reply = (ok ? 'ok:' : 'error:') + body; window.__tevloReply = original; return; }
    return original.apply(this, arguments);
  };
  window.webkit.messageHandlers.tevlo.postMessage(JSON.stringify({ id: )JS" + kProbeId +
           R"JS(, name: 'get_solver_progress', args: {} }));
  const img = document.createElement('img');
  img.src = ')JS" + kBlockedImage + R"JS(';
  document.body.appendChild(img);
  return true;
})())JS";
}

enum class Stage { WaitReady, WaitResize, WaitProbe, Done };

struct Smoke {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    Stage stage = Stage::WaitReady;
    bool busy = false;  // a script evaluation is in flight
    bool failed = false;
};

Smoke g_smoke;

// _Exit skips destructors and atexit handlers, so stdout and stderr are flushed by hand or
// buffered verdict lines would be lost.
[[noreturn]] void finish(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// Prints every result and only ever sets failed, so a single failure lasts until the final
// verdict.
void check(bool ok, const std::string& what) {
    std::printf("window smoke: %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    if (!ok) g_smoke.failed = true;
}

using ScriptDone = void (*)(JSCValue*);

// done travels through the gpointer as a plain function pointer, so only captureless lambdas fit.
// busy is cleared before done runs, and done gets null when evaluation failed; the error is
// discarded.
void evaluate(const std::string& script, ScriptDone done) {
    g_smoke.busy = true;
    webkit_web_view_evaluate_javascript(
        g_smoke.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            g_smoke.busy = false;
            if (error) g_error_free(error);
            reinterpret_cast<ScriptDone>(data)(value);
            if (value) g_object_unref(value);
        },
        reinterpret_cast<gpointer>(done));
}

void judge_probe(const nlohmann::json& s) {
    const std::string reply = s["reply"].get<std::string>();
    std::string compact;
    for (char c : reply)
        if (c != ' ' && c != '\n') compact += c;
    check(compact == "ok:[0,0]", "get_solver_progress through the message handler answered " + reply);

    bool blocked = false;
    // Each report other than the expected img-src one counts as its own failure, and blocked stays
    // false if the expected report is absent.
    for (const auto& v : s["violations"]) {
        const std::string text = v.get<std::string>();
        if (text.rfind("img-src", 0) == 0 && text.find(kBlockedImage) != std::string::npos) {
            blocked = true;
        } else {
            check(false, "security policy violation by the page: " + text);
        }
    }
    check(blocked, "the security policy blocks a foreign image");
    for (const auto& e : s["errors"]) check(false, "script error: " + e.get<std::string>());
}

// Always continues; the source ends only when finish exits the process. A pending evaluation makes
// the tick a no-op so evaluations never overlap.
gboolean tick(gpointer) {
    if (g_smoke.busy) return G_SOURCE_CONTINUE;
    switch (g_smoke.stage) {
        case Stage::WaitReady:
            // Re-evaluated on each free tick until the page sets data-tevlo-ready to 'true'; null,
            // non-boolean or false results leave the stage unchanged.
            evaluate("document.documentElement.dataset.tevloReady === 'true'", [](JSCValue* v) {
                if (!v || !jsc_value_is_boolean(v) || !jsc_value_to_boolean(v)) return;
                int w = 0, h = 0;
                gtk_window_get_size(g_smoke.window, &w, &h);
                check(w == kWindowWidth && h == kWindowHeight,
                      "the window starts at " + std::to_string(w) + " x " + std::to_string(h));
                check(std::strcmp(gtk_window_get_title(g_smoke.window), kWindowTitle) == 0,
                      std::string("the window is titled ") + gtk_window_get_title(g_smoke.window));
                // Ask for less than the minimum; the size hints must hold it.
                gtk_window_resize(g_smoke.window, 800, 500);
                g_smoke.stage = Stage::WaitResize;
            });
            break;
        // Resizing is asynchronous, so the size is polled, and an unchanged start size means not
        // applied yet; if it never changes, the timeout ends the run.
        case Stage::WaitResize: {
            int w = 0, h = 0;
            gtk_window_get_size(g_smoke.window, &w, &h);
            if (w == kWindowWidth && h == kWindowHeight) break;  // not applied yet
            check(w == kWindowMinWidth && h == kWindowMinHeight,
                  "a resize to 800 x 500 stops at " + std::to_string(w) + " x " + std::to_string(h));
            g_smoke.stage = Stage::WaitProbe;
            evaluate(kick_script(), [](JSCValue*) {});
            break;
        }
        case Stage::WaitProbe:
            // Parsing without exceptions turns invalid text into a discarded value, and "null"
            // (probe not injected) gives null; neither is an object, so both fail at once.
            evaluate("JSON.stringify(window.__tevloSmoke || null)", [](JSCValue* v) {
                if (!v || !jsc_value_is_string(v)) return;
                char* text = jsc_value_to_string(v);
                nlohmann::json s = nlohmann::json::parse(text, nullptr, false);
                g_free(text);
                if (!s.is_object()) {
                    check(false, "the smoke probe is missing from the page");
                    finish(1);
                }
                // Wait for the reply and for the blocked image's report.
                if (!s["reply"].is_string()) return;
                // Judging waits for both the reply and the blocked image's report; until then the
                // callback returns and a later tick polls again.
                bool reported = false;
                for (const auto& x : s["violations"])
                    if (x.get<std::string>().find(kBlockedImage) != std::string::npos) reported = true;
                if (!reported) return;
                judge_probe(s);
                g_smoke.stage = Stage::Done;
                std::printf("window smoke: %s\n", g_smoke.failed ? "FAILED" : "passed");
                finish(g_smoke.failed ? 1 : 0);
            });
            break;
        case Stage::Done:
            break;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

// Only the exact value "1" enables the check.
bool window_smoke_requested() {
    const char* v = std::getenv("TEVLO_WINDOW_SMOKE");
    return v && std::strcmp(v, "1") == 0;
}

void install_window_smoke_probe(WebKitUserContentManager* content) {
    WebKitUserScript* script = webkit_user_script_new(kProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// The environment value is used only when atoi yields a positive number; otherwise, including
// non-numeric text, the timeout stays 60 seconds.
void start_window_smoke(GtkWindow* window, WebKitWebView* view) {
    g_smoke.window = window;
    g_smoke.view = view;
    int timeout = 60;
    if (const char* t = std::getenv("TEVLO_WINDOW_SMOKE_TIMEOUT")) {
        const int v = std::atoi(t);
        if (v > 0) timeout = v;
    }
    g_timeout_add(100, tick, nullptr);
    g_timeout_add_seconds(
        static_cast<guint>(timeout),
        [](gpointer) -> gboolean {
            const char* stage = g_smoke.stage == Stage::WaitReady    ? "the page's ready signal"
                                : g_smoke.stage == Stage::WaitResize ? "the resize"
                                                                     : "the command reply and the policy report";
            std::printf("window smoke: FAIL timed out waiting for %s\n", stage);
            finish(3);
        },
        nullptr);
}

}  // namespace tevlo
