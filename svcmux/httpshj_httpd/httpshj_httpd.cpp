/*
 * Starts a mini_httpd on port 443 when the traffic meter calls for it and no other listener has
 * the port. The need is worked out first, then a running instance is ended in either case, so a
 * start that is not needed acts as a stop.
 */
#include "svcmux/httpshj_httpd/httpshj_httpd.h"

#include <string>

#include "common/log.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/store.h"
#include "svcmux/httpd/httpd.h"

namespace httpshj_httpd {
namespace {

bool meter_blocks() {
    // The meter itself must be on; after that either blocking or a watermark above 0 is enough, so
    // a watermark of "3" counts without blocking.
    return store::cfg_first_is_1("tm_enable") &&
           (store::cfg_first_is_1("tm_action_internet") || store::to_int(store::cfg("tm_watermark")) > 0);
}

bool needed() {
    if (!meter_blocks()) {
        LOG_FUNC("not need httpshj_httpd since traffic meter not enabled or not internet or no watermark\n");
        return false;
    }
    if (port_443_busy()) {
        LOG_FUNC(
            "some app already run at port 443, will use this app for hijack page (should be the "
            "usb_httpd)\n");
        return false;
    }
    return true;
}

}  // namespace
}  // namespace httpshj_httpd

int port_443_busy() {
    SYSTEM("/usr/sbin/lsof -i:443 > /tmp/port443_status");
    const auto listing = sys::read_file("/tmp/port443_status");
    if (!listing) return 0;
    const std::string head = listing->substr(0, 1023);
    LOG_FUNC("buf: %s\n", visible(head, 1023).c_str());
    return head.find("*:443 ") != std::string::npos ? 1 : 0;
}

int stop_httpshjhttpd() {
    SYSTEM("/usr/sbin/killall httpshj_httpd");
    return 0;
}

int start_httpshjhttpd() {
    const bool run = httpshj_httpd::needed();
    stop_httpshjhttpd();
    if (!run) return 0;
    if (!sys::exists("/var/httpshj_httpd")) SYSTEM("/usr/sbin/ln -s /usr/sbin/mini_httpd /var/httpshj_httpd");
    SYSTEM("/var/httpshj_httpd -p %d -P %d -d /www -S -E /etc/mini_httpd.pem -r \"%s\" -c '**.cgi' -t %lld&",
           443, 443, httpd::quoted_realm().c_str(), httpd::timeout_seconds());
    return 0;
}
