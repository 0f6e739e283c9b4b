// Small shared network, text, file and process helpers of the service controller.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// The interface's IPv4 address or netmask; nullopt when it has none or does not exist.
std::optional<std::string> getIPAddress(std::string_view ifname);
std::optional<std::string> getNetMask(std::string_view ifname);

// The address (netmask) of LAN group g: that of the interface named by `lan_if` of the group, else
// the stored `lan_ipaddr` (`lan_netmask`) of the group; "" when neither gives one.
std::string get_lan_ipaddr(int g);
std::string get_lan_netmask(int g);

// The network (broadcast) address of an address and a netmask; "" when either is not of its form, so
// that a bad value never passes for a network such as 0.0.0.0.
std::string get_net_addr(std::string_view addr, std::string_view mask);
std::string get_broadcast_addr(std::string_view addr, std::string_view mask);
// The first n in 0..31 for which the mask shifted left by n is zero, else 32; -1 for a non-address.
int get_net_prefix(std::string_view mask);

// `product_name` for a command line or a page, `missing` when the key is absent; nullopt, with a
// console line, when it holds a control byte: a newline would end the command, or start another header
// of a web server's realm or another line of the page.
std::optional<std::string> checked_product_name(std::string_view missing = "");

// The gateway of the default route of a routing table: 0 and the address in `gateway`, or -1 and "".
int get_route_default(int table, std::string& gateway);

// Saves /proc/sys/net/ipv4/ip_forward in *saved and writes "0"; -1 when it cannot be read or written.
int ip_forward_disable(int* saved);
// Writes the saved value back; nothing for a negative value.
void ip_forward_restore(int saved);

// Copies src up to the stop character into dst (of dst_size bytes, cut to fit) and returns the
// position of the terminating NUL.
char* strccpy(char* dst, size_t dst_size, const char* src, char stop);
int hextoi(char c);
char itohex(int value);
// Adds n to the low 24 bits of a "xx:xx:xx:xx:xx:xx" text in place; 0 (text untouched) for any other text.
int mac_addr_inc(char* mac, int n);

int unlink_ext(std::string_view stem, int n);
FILE* fopen_ext(std::string_view stem, int n, const char* mode);
// fgets that drops one trailing newline.
char* fgetline(char* buf, int size, FILE* f);
