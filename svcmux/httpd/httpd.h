// The web interface: the 401 page, the password files, the block page and the LAN addresses the pages
// show; the LAN instance of mini_httpd and, with remote management on, its HTTPS instance.
#pragma once

#include <string>
#include <string_view>

int start_httpd();
int stop_httpd();
int create_httpd_cfg();
int start_httpapp();
int start_httpd_remote();
// 1 when no remote-management instance is found, else 0.
int stop_httpd_remote();

namespace httpd {

// The servers' idle time-out: `http_timeout` minutes in seconds, 300 when unset.
long long timeout_seconds();
// The realm text "QUORVEL <product_name>", ready to go between double quotes; a product name with a
// control byte is refused (a console line) and left out.
std::string quoted_realm();
// The block page with every "@model_name#" replaced by the product name as HTML text.
std::string block_page(std::string_view page, std::string_view product);
// A "name:password" line, or "" when either holds a byte that would end the line or the name a ':'.
std::string password_line(std::string_view name, std::string_view password);

}  // namespace httpd
