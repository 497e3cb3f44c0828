// The tests' operator new (throwing_new.cpp built with TEVLO_ALLOCATION_FAULTS)
// fails an allocation, or holds back a free, where a test asks: so a test can
// bring a want of memory, or a slow free, to a thread it cannot otherwise
// reach, such as a background thread of the program's. Nothing of this is in
// the program itself.
#pragma once

#include <cstddef>

namespace tevlo {

// Until `stop_failing_allocations`, every allocation made on a thread other
// than the calling one fails as when memory runs out.
void fail_allocations_off_this_thread();
// The allocation after `n` more on the calling thread fails (0: the next
// one), once.
void fail_allocation_on_this_thread_after(std::size_t n);
// Both of the above undone.
void stop_failing_allocations();
// How many allocations have been made to fail since the process started.
std::size_t failed_allocations();

// A free of `p` by a thread other than the calling one waits, from then on,
// until `let_held_back_free_go`.
void hold_back_free_of(const void* p);
// Whether a free of the held back block is waiting now.
bool held_back_free_waits();
void let_held_back_free_go();

}  // namespace tevlo
