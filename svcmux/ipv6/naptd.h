// The NAT-PT daemon: its configuration, made from the platform's binary template with the
// translation prefix and the two interface names patched in, and its two ip6tables rules.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace naptd {

struct settings {
    std::string natpt_prefix;  // as written: the daemon's bytes come from its text
    std::string lan_if;
    std::string wan_ifname;
};

// The first 32 bits of the prefix as the daemon's reader has always taken them: two hexadecimal
// digits, two, ':', two, two. A prefix that does not spell its first two groups with four digits
// gives other bytes ("2001:db8::" gives 20 01 DB 08); a byte that does not scan is 0.
std::array<uint8_t, 4> prefix_bytes(std::string_view natpt_prefix);

// The template with the prefix bytes at offset 77 (a shorter template is first filled up with zero
// bytes, as a write past its end would) and the trailer: lan_if, 00 00 00 14, wan_ifname.
std::string naptd_conf(std::string_view templ, const settings& s);

}  // namespace naptd

// Only while `ipv6_enable` begins with '1'; 0.
int start_naptd();
// Stops the daemon, flushes the whole IPv6 filter table and removes /etc/naptd.conf; 0.
int stop_naptd();
