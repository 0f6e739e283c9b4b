// What the relay and the hijack share: the router's local names in /etc/hosts, the upstream servers
// of /etc/resolv.conf, the relay's program link and the settings that name the local web domains.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dnrd {

// The two local web domains of the web interface (settings `local_web_domain`, `local_web_domain2`;
// built-in names when unset).
std::string primary_domain();
std::string secondary_domain();

// The names /etc/hosts gives the router, in order.
struct host_names {
    std::string primary;
    std::string secondary;
    std::string product;  // `product_name`
    std::string account;  // `wan_account`; "" for none
    std::string storage;  // `storage_machine_name`
};

// Every name of the relay's hosts file, in its order: the four web names, the product's two, the
// account when it differs from the product, then the storage machine's three. A name of a value
// that holds a blank, a control byte or '#' (each would make another hosts entry or a comment) or
// that is empty is left out, with a console line.
std::vector<std::string> relay_names(const host_names& names);
// The hijack's five: the four web names and the product.
std::vector<std::string> hijack_names(const host_names& names);
host_names stored_names();
// One "address name" line per name.
std::string hosts_text(std::string_view address, const std::vector<std::string>& names);

// " -s A" per nameserver line of the resolv.conf text that names an IPv4 address, at most three,
// each followed by a blank; " -s 1.1.1.1" when there is none.
std::string upstream_servers(std::string_view resolv_conf);

// /var/dnrd_1 -> /usr/sbin/dnrd, so that the relay runs as dnrd_1 and killall finds exactly it.
void link_relay_program();

}  // namespace dnrd
