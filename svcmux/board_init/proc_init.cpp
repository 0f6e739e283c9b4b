// rc_proc_init sets the kernel's network settings once at boot. The values are written to the files
// directly; a file that is not there (an interface not made yet, a setting this kernel lacks) is
// skipped, and writing the same values again changes nothing.
#include "svcmux/board_init/proc_init.h"

#include "common/shell.h"
#include "common/sys/sys.h"
#include "svcmux/applets.h"

int proc_init_main(int, char*[]) {
    SYSTEM("/bin/echo =============proc init > /dev/console");
    for (const proc_init::setting& s : proc_init::kSettings) sys::write_file(s.path, s.value);
    SYSTEM("/bin/echo =============proc finish > /dev/console");
    return 0;
}
