/*
 * Tests Linux keep-awake support: when a session bus counts as present, and what is reported when
 * none is. EnvVar changes an environment variable for one scope and puts the old value back, and
 * BoundSocket makes a real unix socket file. The first test layers EnvVar scopes and checks the
 * bus after each change. The second clears both variables, runs an empty KeepAwakeScope with
 * stdout captured and checks the one line it prints.
 */
#include "platform/keep_awake_linux.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/keep_awake.h"

namespace tevlo {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the scope, then puts back what was there.
class EnvVar {
public:
    // The old value is saved before any change; a nullopt value unsets the variable. Nested
    // EnvVars are destroyed in reverse order, so each restores the value the one before it set.
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A unix socket at `path`, bound and left open for the scope.
struct BoundSocket {
    // addr starts zeroed and at most sun_path size minus one bytes are copied, so the path stays
    // terminated; bound is true only if bind succeeded.
    explicit BoundSocket(const fs::path& path) : fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~BoundSocket() { ::close(fd); }
    int fd;
    bool bound = false;
};

TEST(KeepAwakeLinux, TheSessionBusIsTheAddressOrTheRuntimeFoldersSocket) {
    const fs::path runtime = fs::temp_directory_path() / ("tevlo_runtime_" + std::to_string(::getpid()));
    fs::remove_all(runtime);
    fs::create_directories(runtime);
    {
        const EnvVar address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        const EnvVar dir("XDG_RUNTIME_DIR", runtime.string());
        // No file named bus means no bus.
        EXPECT_FALSE(session_bus_exists()) << "no bus socket";
        std::ofstream(runtime / "bus") << "not a socket";
        // A regular file named bus does not count, so the entry must be a socket.
        EXPECT_FALSE(session_bus_exists()) << "a plain file named bus";
        fs::remove(runtime / "bus");
        const BoundSocket bus(runtime / "bus");
        ASSERT_TRUE(bus.bound);
        EXPECT_TRUE(session_bus_exists());
        const EnvVar no_dir("XDG_RUNTIME_DIR", std::nullopt);
        // Once XDG_RUNTIME_DIR is unset, the socket is no longer found even though it still
        // exists.
        EXPECT_FALSE(session_bus_exists());
        const EnvVar given("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere");
        // A set address counts on its own, even one naming a path that does not exist.
        EXPECT_TRUE(session_bus_exists());
    }
    fs::remove_all(runtime);
}

TEST(KeepAwakeLinux, WithoutASessionBusNothingIsAskedAndTheSolveGoesOn) {
    const EnvVar address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    const EnvVar dir("XDG_RUNTIME_DIR", std::nullopt);
    install_linux_keep_awake();
    testing::internal::CaptureStdout();
    { KeepAwakeScope scope; }
    // An empty value is installed in place of the Linux one before the captured output is checked.
    install_keep_awake({});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "   [SYSTEM] Sleep/standby could not be disabled: no session bus\n");
}

}  // namespace
}  // namespace tevlo
