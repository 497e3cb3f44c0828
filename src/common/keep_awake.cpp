/*
 * Keeps one process-wide keep-awake hook under a mutex. Each KeepAwakeScope copies the hook under
 * the lock, calls it outside the lock, and holds the returned release handle until destruction.
 */
#include "common/keep_awake.h"

#include <mutex>

#include "common/console.h"

namespace tevlo {
namespace {

std::mutex hook_mutex;
KeepAwakeAcquire hook;

}  // namespace

void install_keep_awake(KeepAwakeAcquire acquire) {
    std::lock_guard lock(hook_mutex);
    hook = std::move(acquire);
}

KeepAwakeScope::KeepAwakeScope() {
    KeepAwakeAcquire acquire;
    {
        std::lock_guard lock(hook_mutex);
        acquire = hook;
    }
    // With no hook, release_ stays empty and the destructor prints nothing.
    if (!acquire) return;
    std::string why;
    release_ = acquire(why);
    if (release_) {
        console_out("   [SYSTEM] Sleep/standby disabled for this solve");
    } else {
        console_outf("   [SYSTEM] Sleep/standby could not be disabled: {}", why);
    }
}

KeepAwakeScope::~KeepAwakeScope() {
    if (!release_) return;
    release_();
    console_out("   [SYSTEM] Sleep/standby re-enabled");
}

}  // namespace tevlo
