#include "flop/solve/solve_setup.h"

#include "common/console.h"
#include "common/solve_control.h"

namespace tevlo {

bool stopped_in_setup(SolveFigures& figures, std::string_view tag, std::string_view step) {
    if (!solve_cancel_requested.load()) return false;
    console_outf("[{}] Cancelled during the set-up ({})", tag, step);
    figures.stopped = true;
    return true;
}

}  // namespace tevlo
