// The router's OpenVPN servers: a bridged TAP server whose tap0 joins group1 (computers) and a routed
// TUN server with the phone subnet 192.168.2.0/24, their configurations, the client files the web
// interface offers, and the certificate set they use.
#pragma once

#include <optional>
#include <string>

namespace openvpn {

// One server's transport, checked: "udp" or "tcp" and a port number.
struct transport {
    std::string protocol;
    std::string port;
};

struct settings {
    std::optional<transport> tap;  // nothing: the server is left off (a bad value was refused)
    std::optional<transport> tun;
    std::string lan_net;  // the LAN route pushed to clients
    std::string lan_mask;
    bool redirect_gateway = false;  // `openvpn_type` "1": clients send all traffic through the tunnel
    std::string remote;             // the address clients reach the router by; "" when none
};

// The stored settings with every value checked; a refused one is said on the console.
settings read_settings();
// The remote address: the DDNS host, else the fixed WAN address; "" when none (or not a host name or
// an IPv4 address).
std::string remote_address();

std::string server_conf(const settings& s, const transport& t, bool phone);
enum class client_kind { ovpn, conf, phone };
std::string client_conf(const settings& s, const transport& t, client_kind kind);

}  // namespace openvpn

int start_openvpn();
int stop_openvpn();
int cert_file_prepare();
