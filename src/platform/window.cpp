#include "platform/window.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "app/handler.h"
#include "common/memory_info.h"
#include "platform/embedded_files.h"
#include "platform/page_message.h"
#include "platform/page_policy.h"
#include "platform/window_smoke.h"

namespace tevlo {

namespace {

constexpr const char* kScheme = "app";
constexpr const char* kPageUri = "app://main/";
constexpr const char* kOriginPrefix = "app://main/";

// The one web view; it lives as long as the process.
WebKitWebView* g_view = nullptr;
EventSink g_events;

// Runs a script in the page on the GTK main thread; callable from any thread.
void post_script(std::string script) {
    auto* boxed = new std::string(std::move(script));
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* s = static_cast<std::string*>(data);
            if (g_view)
                webkit_web_view_evaluate_javascript(g_view, s->c_str(), static_cast<gssize>(s->size()), nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
            delete s;
            return G_SOURCE_REMOVE;
        },
        boxed);
}

// A script in pages mapped for it alone and unmapped when it goes. The
// allocator keeps a large block mapped for the thread that took it until that
// thread collects, so a long reply's script (made on the command's thread,
// let go on the GTK thread) would stay mapped after the page has it.
class MappedScript {
public:
    explicit MappedScript(std::size_t size) : size_(size) {
        void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<char*>(p);
    }
    ~MappedScript() { ::munmap(data_, size_); }
    MappedScript(const MappedScript&) = delete;
    MappedScript& operator=(const MappedScript&) = delete;
    char* data() { return data_; }
    std::size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    std::size_t size_;
};

// Replies from this size on are carried by a mapped script.
constexpr std::size_t kMappedReply = std::size_t{1} << 20;

// As post_script, for a mapped script, which goes once the page has it.
void post_mapped_script(std::unique_ptr<MappedScript> script) {
    g_idle_add(
        [](gpointer data) -> gboolean {
            const std::unique_ptr<MappedScript> s(static_cast<MappedScript*>(data));
            if (g_view)
                webkit_web_view_evaluate_javascript(g_view, s->data(), static_cast<gssize>(s->size()), nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
            return G_SOURCE_REMOVE;
        },
        script.release());
}

// A command's reply to the page. A long one (a flop's bundle export) is
// copied into a mapped script, and the reply let go and handed back to the
// system on this thread, the one that made it, before the script goes on.
void post_reply(const std::string& id, CommandReply reply) {
    if (reply.body.size() < kMappedReply) {
        post_script(reply_script(id, reply));
        return;
    }
    auto script = std::make_unique<MappedScript>(reply_script_length(id, reply));
    write_reply_script(script->data(), id, reply);
    std::string().swap(reply.body);
    return_freed_memory();
    post_mapped_script(std::move(script));
}

void finish_not_found(WebKitURISchemeRequest* request, const char* path) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Serves the embedded page files under app://main/ with the security policy.
void serve_app_request(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (!uri || std::strncmp(uri, kOriginPrefix, std::strlen(kOriginPrefix)) != 0 || !path) {
        finish_not_found(request, uri ? uri : "");
        return;
    }
    const EmbeddedFile* file = resolve_page_file(path);
    if (!file) {
        finish_not_found(request, path);
        return;
    }
    std::optional<std::string> bytes;
    try {
        bytes = inflate_embedded_file(*file);
    } catch (const std::bad_alloc&) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NO_SPACE, "Out of memory for the page file %s", file->path);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    if (!bytes) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "The embedded file %s is damaged", file->path);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const gsize size = bytes->size();
    auto* owned = new std::string(std::move(*bytes));
    GBytes* data = g_bytes_new_with_free_func(owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); },
                                              owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));

    std::string mime = file->mime_type;
    const auto semi = mime.find(';');
    webkit_uri_scheme_response_set_content_type(response, mime.substr(0, semi).c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", file->mime_type);
    soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data);
}

// The page may only ever show our own files: other places (links, dropped
// files) are not navigated to, and no second window opens.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* req = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(req);
        if (!uri || std::strncmp(uri, kOriginPrefix, std::strlen(kOriginPrefix)) != 0) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

// A command from the page, posted as JSON text.
void take_script_message(WebKitJavascriptResult* result) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) {
        std::fprintf(stderr, "[WINDOW] ignored a page message that is not text\n");
        return;
    }
    char* text = jsc_value_to_string(value);
    auto message = parse_page_message(text);
    g_free(text);
    if (!message) {
        std::fprintf(stderr, "[WINDOW] ignored a page message without an integer id\n");
        return;
    }
    if (!message->error.empty()) {
        post_script(reply_script(message->id_json, CommandReply{false, message->error}));
        return;
    }
    handle_command(message->name, std::move(message->args_json), g_events,
                   [id = message->id_json](CommandReply reply) { post_reply(id, std::move(reply)); });
}

// Nothing may leave a GTK callback by an exception: a message that memory
// ran out for before it reached the handler is dropped and said so.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    try {
        take_script_message(result);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[WINDOW] a page message was dropped: %s\n", e.what());
    }
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    std::fprintf(stderr, "[WINDOW] the page's web process ended (%s)\n",
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
}

[[noreturn]] void fail_start(const char* why) {
    std::fprintf(stderr, "error while running Tevlo Solver: %s\n", why);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int run_window(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv))
        fail_start("cannot open the display (`tevlo_solver serve` serves the page to a browser instead)");

    g_events.emit = [](std::string_view name, std::string payload) { post_script(event_script(name, payload)); };

    // Ephemeral: the page keeps nothing, so nothing is written to disk for it.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, kScheme, serve_app_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // A secure context, like the page would have on https (clipboard writes).
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::tevlo", G_CALLBACK(on_script_message), nullptr);
    if (!webkit_user_content_manager_register_script_message_handler(content, "tevlo"))
        fail_start("cannot register the page's message handler");
    if (window_smoke_requested()) install_window_smoke_probe(content);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, nullptr));
    g_object_unref(content);
    g_view = WEBKIT_WEB_VIEW(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { g_view = nullptr; }), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, kWindowLabel);
    gtk_window_set_role(GTK_WINDOW(window), kWindowLabel);
    gtk_window_set_title(GTK_WINDOW(window), kWindowTitle);
    gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
    GdkGeometry limits{};
    limits.min_width = kWindowMinWidth;
    limits.min_height = kWindowMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    webkit_web_view_load_uri(g_view, kPageUri);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(view);

    if (window_smoke_requested()) start_window_smoke(GTK_WINDOW(window), g_view);

    gtk_main();
    // Closing the window ends the program; running solves are not waited for.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace tevlo
