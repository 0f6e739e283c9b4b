#include "svcmux/usb_printer/usb_printer.h"

#include <optional>
#include <string>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/factory/factory.h"
#include "platform/vendor/vendor_files.h"
#include "svcmux/netutil.h"

int no_need_printer() {
    const int no_need = modelinfo_get_k7390series_customsized() != 0 ? 1 : 0;
    LOG_FILE("no_need printer:%d\n", no_need);
    return no_need;
}

namespace {

// The name is the daemons' first argument: one that begins with '-' they would take for an option.
void start_printer_daemons(const std::string& product) {
    if (!check_argument(product)) {
        LOG_FILE("product_name \"%s\" refused: the printer daemons would take it for an option\n",
                 visible(product).c_str());
        return;
    }
    SYSTEM("/sbin/KC_BONJOUR %s &", shell_quote(product).c_str());
    SYSTEM("/sbin/KC_PRINT %s &", shell_quote(product).c_str());
}

}  // namespace

int stop_tessarin_printer() {
    SYSTEM("/sbin/killall KC_BONJOUR ");
    SYSTEM("/sbin/killall KC_PRINT");
    SYSTEM("/sbin/rmmod usblp ");
    SYSTEM("/sbin/rmmod NetUSB.ko ");
    SYSTEM("/sbin/rmmod GPL_NetUSB.ko");
    return 0;
}

int start_tessarin_printer() {
    stop_tessarin_printer();
    const bool needed = no_need_printer() == 0;
    // The product name is the user's: between double quotes it is escaped, as a daemon's argument it
    // is one quoted word. One with a control byte reaches neither: the module loads without it and the
    // daemons stay unstarted.
    const std::optional<std::string> product = needed ? checked_product_name() : std::nullopt;
    if (needed) {
        SYSTEM("/sbin/insmod /lib/modules/GPL_NetUSB.ko");
        if (product)
            SYSTEM("/sbin/insmod /lib/modules/NetUSB.ko localID=\"%s\" ", convert_names(*product).c_str());
        if (!sys::exists(vendor_path(vendor_file::netusb_module)))
            SYSTEM("/sbin/insmod /lib/modules/NetUSB.ko");
    } else {
        LOG_FILE("no need printer\n");
    }
    SYSTEM("/sbin/insmod /lib/modules/2.6.36/kernel/drivers/usb/class/usblp.ko");
    if (!needed)
        LOG_FILE("no need printer\n");
    else if (product)
        start_printer_daemons(*product);
    return 0;
}
