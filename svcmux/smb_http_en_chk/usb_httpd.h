// HTTP access to the USB shares (rc_smb_http_en_chk): the access table /etc/usb_httpd.conf of the web
// servers, the marker that turns LAN access off, and the second web server usb_httpd on the WAN port.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "svcmux/smb/shared_folders.h"

// Writes the table and the marker, then starts usb_httpd when a disk is mounted and WAN access is on.
int start_usb_httpd_access();
// Starts usb_httpd (HTTPS on `http_server_wan_port`) when WAN access is on and it is not running.
void start_usb_httpd();
void stop_usb_httpd();
// The USB service's events: mount starts, reconfig restarts, umount stops once no disk is left.
int usb_httpd_event(std::string_view name);

namespace usb_httpd {

// One line a share: "shares/U/folder/", the read word and the write word, tab-separated ("admin",
// "nobody" or "-").
std::string access_table(const std::vector<sharing::shared_folder>& shares);

}  // namespace usb_httpd
