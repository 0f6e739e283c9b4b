// The SIP application-level gateway of the kernel: on unless `dis_sip_alg` says it is disabled.
#include "common/log.h"
#include "platform/store/store.h"
#include "platform/vendor/vendor_proc.h"
#include "svcmux/applets.h"

// Every action word (or none) sets the switch from the setting.
int sip_alg_main(int, char*[]) {
    const bool disabled = store::cfg_first_is_1("dis_sip_alg");
    if (vendor_proc_write(vendor_file::sipalg_enable, disabled ? "0" : "1") != 0)
        LOG_FUNC("sip_alg: cannot write %s\n", vendor_path(vendor_file::sipalg_enable).c_str());
    return 0;
}
