/*
 * Checks for a Stop between set-up steps of flop and turn solves, logging and marking the figures
 * when one came; a process-wide hook, replaced on each set, sees every step first.
 */
#include "flop/solve/solve_setup.h"

#include "common/console.h"
#include "common/solve_control.h"

namespace tevlo {
namespace {

std::function<void(std::string_view)>& setup_step_hook() {
    static std::function<void(std::string_view)> hook;
    return hook;
}

}  // namespace

void set_setup_step_hook_for_tests(std::function<void(std::string_view step)> hook) {
    setup_step_hook() = std::move(hook);
}

bool stopped_in_setup(SolveFigures& figures, std::string_view tag, std::string_view step) {
    // The hook runs before the flag is read, so a test can raise a Stop at exactly this step.
    if (setup_step_hook()) setup_step_hook()(step);
    if (!solve_cancel_requested.load()) return false;
    console_outf("[{}] Cancelled during the set-up ({})", tag, step);
    figures.stopped = true;
    return true;
}

}  // namespace tevlo
