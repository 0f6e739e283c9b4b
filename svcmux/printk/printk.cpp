#include "svcmux/printk/printk.h"

#include "common/sys/sys.h"

namespace printk {
namespace {

// A kernel control file: written in place, never replaced.
void set_levels(const char* levels) {
    sys::write_file("/proc/sys/kernel/printk", levels);
}

}  // namespace
}  // namespace printk

void start_printk() {
    printk::set_levels("1 4 1 7");
}

void stop_printk() {
    printk::set_levels("8 4 1 7");
}
