#include "platform/keep_awake_linux.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/keep_awake.h"
#include "common/memory_info.h"

namespace tevlo {
namespace {

constexpr int kCallTimeoutMs = 2000;

std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// An inhibitor lock of the login manager: held while its file descriptor is open.
int inhibit_sleep(std::string& why) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) {
        why = "no system bus (" + take_error(error) + ")";
        return -1;
    }
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", "Tevlo Solver", "A flop solve is running", "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        why = "the login manager refused (" + take_error(error) + ")";
        return -1;
    }
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    const int fd = fds ? g_unix_fd_list_get(fds, index, &error) : -1;
    if (fds) g_object_unref(fds);
    if (fd < 0) why = "no inhibitor lock was handed over (" + take_error(error) + ")";
    return fd;
}

// The desktop's screen saver inhibit: held until the cookie is returned.
bool inhibit_screen_saver(GDBusConnection*& bus, guint32& cookie) {
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit",
        g_variant_new("(ss)", "Tevlo Solver", "A flop solve is running"), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (!reply) {
        g_object_unref(bus);
        bus = nullptr;
        return false;
    }
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    return true;
}

// The bus library starts threads of its own for a connection, and ends the
// process when one cannot be started: it is asked only with this much
// memory to spare (two threads' stacks and allocator segments, and more).
constexpr std::uint64_t kBusRoom = std::uint64_t{128} << 20;

std::function<void()> acquire(std::string& why) {
    // Without a session there is no desktop to keep awake, and asking for a
    // session bus that is not there would have the library try to launch one.
    if (!session_bus_exists()) {
        why = "no session bus";
        return {};
    }
    if (const auto room = available_memory_bytes(); room && *room < kBusRoom) {
        why = "not enough memory to ask the session bus";
        return {};
    }
    const int fd = inhibit_sleep(why);
    GDBusConnection* session = nullptr;
    guint32 cookie = 0;
    const bool screen = inhibit_screen_saver(session, cookie);
    if (fd < 0 && !screen) return {};
    return [fd, session, cookie, screen] {
        if (fd >= 0) close(fd);
        if (screen) {
            GVariant* reply = g_dbus_connection_call_sync(
                session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                "org.freedesktop.ScreenSaver", "UnInhibit", g_variant_new("(u)", cookie), nullptr,
                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
            if (reply) g_variant_unref(reply);
            g_object_unref(session);
        }
    };
}

}  // namespace

bool session_bus_exists() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st {};
    const std::string bus = std::string(runtime) + "/bus";
    return ::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

void install_linux_keep_awake() { install_keep_awake(acquire); }

}  // namespace tevlo
