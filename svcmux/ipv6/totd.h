// The LAN's IPv6 DNS proxy: /etc/totd.conf (at most two forwarders and the router's own names
// pointed at the LAN's global address) and the totd daemon, IPv6 only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "svcmux/ipv6/ip6_config.h"

namespace totd {

struct settings {
    std::vector<std::string> forwarders;
    std::optional<std::string> lan_address;  // the LAN's global address: the names point there
    std::vector<std::string> names;
};

std::string totd_conf(const settings& s);

// The servers the WAN learnt, in the text of /var/ip6dns: read 79 characters at a time, split at
// blanks, every word of five or more characters with its line end counted that is an IPv6 address
// (the others said on the console), until two are taken; each in its compressed form.
std::vector<std::string> isp_servers(std::string_view ip6dns);

// The router's own names, in the order the proxy is given them: "www." and the first local domain,
// the domain alone, the same under the second domain, then the USB share's host name under the
// second domain and under the first (left out while the share has no name). A name that is not a
// host name is left out with a console line.
std::vector<std::string> local_names(std::string_view domain1, std::string_view domain2,
                                     std::string_view share);

}  // namespace totd

// The text up to its first line end, at most 99 characters, in a buffer the next call overwrites;
// "" for a null text.
const char* totd_strip_line(const char* text);
// 0 when /etc/totd.conf was written; -1 when it could not be, or no source of servers was there.
int totd_config(const ip6_config& config);
// -1 (a running proxy is left alone) when the configuration was not written.
int start_totd(const ip6_config& config);
int stop_totd();
