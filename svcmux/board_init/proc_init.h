// The kernel settings rc_proc_init writes, in order: each file receives the value and a newline.
#pragma once

#include <string_view>

namespace proc_init {

// Both members are views and own nothing, so they must refer to text that outlives the table, as
// the string literals below do.
struct setting {
    std::string_view path;
    std::string_view value;
};

// proc_init_main walks this table from top to bottom and writes each value unchanged, so the
// newline has to be part of it. Order matters around ip_forward: on Linux a change to it is
// carried over to the interfaces' own forwarding flags, so entries for single interfaces belong
// after it. The conntrack timeouts are in seconds; 7440 is 2 hours and 4 minutes. An entry whose
// interface does not exist yet is skipped and is not tried again by this applet.
inline constexpr setting kSettings[] = {
    {"/proc/sys/net/ipv6/conf/all/forwarding", "2\n"},
    {"/proc/sys/net/ipv6/conf/all/autoconf", "1\n"},
    {"/proc/sys/net/ipv6/conf/default/autoconf", "1\n"},
    {"/proc/sys/net/ipv6/conf/all/accept_ra_pinfo", "0\n"},
    {"/proc/sys/net/ipv6/conf/default/accept_ra_pinfo", "0\n"},
    {"/proc/sys/net/ipv4/ip_forward", "1\n"},
    {"/proc/sys/net/ipv4/ip_dynaddr", "1\n"},
    {"/proc/sys/net/ipv4/conf/all/arp_ignore", "1\n"},
    {"/proc/sys/net/netfilter/nf_conntrack_max", "32768\n"},
    {"/proc/sys/net/ipv4/icmp_echo_ignore_broadcasts", "1\n"},
    {"/proc/sys/net/ipv4/conf/group1/forwarding", "1\n"},
    {"/proc/sys/net/ipv4/conf/wlan0/forwarding", "1\n"},
    {"/proc/sys/net/ipv4/conf/wlan0-va0/forwarding", "1\n"},
    {"/proc/sys/net/ipv4/conf/eth1/rp_filter", "1\n"},
    {"/proc/sys/net/ipv4/conf/all/rp_filter", "1\n"},
    {"/proc/sys/net/ipv4/conf/default/accept_source_route", "0\n"},
    {"/proc/sys/net/ipv4/conf/all/accept_source_route", "0\n"},
    {"/proc/sys/net/ipv4/netfilter/ip_conntrack_generic_timeout", "300\n"},
    {"/proc/sys/net/ipv4/netfilter/ip_conntrack_udp_timeout_stream", "300\n"},
    {"/proc/sys/net/ipv4/netfilter/ip_conntrack_udp_timeout", "300\n"},
    {"/proc/sys/net/ipv4/netfilter/ip_conntrack_icmp_timeout", "60\n"},
    {"/proc/sys/net/ipv4/netfilter/ip_conntrack_tcp_timeout_established", "7440\n"},
    {"/proc/sys/net/ipv4/netfilter/ip_conntrack_tcp_timeout_syn_sent", "60\n"},
    {"/proc/sys/net/ipv4/netfilter/ip_conntrack_tcp_timeout_time_wait", "10\n"},
    {"/proc/sys/net/ipv4/conf/all/force_igmp_version", "3\n"},
    {"/proc/sys/kernel/printk", "8\n"},
};

}  // namespace proc_init
