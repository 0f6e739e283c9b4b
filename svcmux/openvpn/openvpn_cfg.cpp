/*
 * Turns stored settings into OpenVPN configuration files and into shell commands that create the
 * devices, join the bridge and launch the servers. A start reads and checks the values into one
 * settings object, writes the files from it, and launches a server only when its own file was
 * written. A refused transport or LAN value leaves servers out, and a refused remote address
 * becomes empty. Certificates are prepared by a separate entry point, which fills the /tmp/openvpn
 * folder that the server files refer to.
 */
#include "svcmux/openvpn/openvpn_cfg.h"

#include <strings.h>

#include <string_view>

#include "common/log.h"
#include "common/quote.h"
#include "common/shell.h"
#include "common/sys/sys.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"
#include "platform/vpncert/vpncert.h"
#include "svcmux/netutil.h"

namespace openvpn {
namespace {

// The file name is also the process name that stop_openvpn passes to killall, so the two must
// change together.
constexpr const char* kPrivateCopy = "/tmp/openvpn_app_qrvl";
constexpr const char* kDefaultBuiltInSet = "/usr/etc/openvpn";
constexpr const char* kPeanutStatus = "/tmp/ddns_peanuthull_status";
constexpr size_t kRemoteMost = 1023;

// The empty check comes first because front() on an empty view is undefined.
bool begins_with(std::string_view value, char c) {
    return !value.empty() && value.front() == c;
}

void refused(const char* key, std::string_view value) {
    console_printf(true, "OPENVPN: %s \"%s\" refused\n", key, visible(value).c_str());
}

// The match is exact, so "UDP" or a value with a trailing space is refused.
std::optional<std::string> check_vpn_protocol(std::string_view text) {
    if (text == "udp" || text == "tcp") return std::string(text);
    return std::nullopt;
}

// Yields a transport only when both values pass. Both are checked before returning, so two bad
// values give two console messages.
std::optional<transport> read_transport(const char* protocol_key, const char* port_key) {
    const std::string protocol = store::cfg(protocol_key);
    const std::string port = store::cfg(port_key);
    const std::optional<std::string> checked_protocol = check_vpn_protocol(protocol);
    const std::optional<int> checked_port = check_port(port);
    if (!checked_protocol) refused(protocol_key, protocol);
    if (!checked_port) refused(port_key, port);
    if (!checked_protocol || !checked_port) return std::nullopt;
    // The port is printed again from the checked number, so the stored text itself never reaches a
    // configuration file.
    return transport{*checked_protocol, std::to_string(*checked_port)};
}

// The third line of the peanut-hull client's status file, when it ends with a line end.
std::string peanut_host() {
    const std::string text = sys::read_file(kPeanutStatus).value_or("");
    size_t start = 0;
    // Steps over two line ends. In "1\nok\nmy.host\n" start moves to 2 and then 5, and the text
    // from 5 up to the line end at 12 is "my.host".
    for (int line = 0; line < 2; ++line) {
        start = text.find('\n', start);
        if (start == std::string::npos) return "";
        ++start;
    }
    const size_t end = text.find('\n', start);
    return end == std::string::npos ? "" : text.substr(start, end - start);
}

// Both parts are required; with either one empty there is no name, rather than one with a stray
// dot.
std::string maker_host() {
    const std::string host = store::cfg("QVL_DDNSHost");
    const std::string domain = store::cfg("qvl_ddns_domain");
    if (host.empty() || domain.empty()) return "";
    return host + "." + domain;
}

// Picks the name by provider, then falls back to the fixed address of the WAN mode. A listed
// provider whose host name is empty also reaches the fallback; peanuthull does not, as its result
// is returned even when empty.
std::string ddns_remote() {
    const std::string provider = store::cfg("ddns_service_provider");
    struct named {
        const char* provider;
        const char* key;
    };
    for (const named& n : {named{"dyndns", "ddns_host_name"}, named{"noipdns", "ddns_noip_host_name"},
                           named{"qdns", "ddns_3322_host_name"}})
        if (provider == n.provider && !store::cfg(n.key).empty()) return store::cfg(n.key);
    if (provider == "peanuthull") return peanut_host();
    if (strcasecmp(provider.c_str(), "quorvel") == 0 && !maker_host().empty()) return maker_host();
    const std::string mode = store::cfg("wan_mode");
    if (mode == "ip") return store::cfg("fix_ipaddr");
    if (mode == "ipoa") return store::cfg("ipoa_ipaddr");
    return "";
}

// The order matters: a `wan_iptype` beginning with F selects the PPPoE address even in ipoa mode,
// while mode ip wins over both.
std::string fixed_remote() {
    const std::string mode = store::cfg("wan_mode");
    if (mode == "ip") return store::cfg("fix_ipaddr");
    if (begins_with(store::cfg("wan_iptype"), 'F')) return store::cfg("pppoe_ipaddr");
    if (mode == "ipoa") return store::cfg("ipoa_ipaddr");
    return "";
}

// Ends each text with a line end, the last included, so results can be appended to one another
// directly.
std::string lines(std::initializer_list<std::string_view> texts) {
    std::string out;
    for (std::string_view t : texts) (out += t) += '\n';
    return out;
}

bool write_conf(const char* path, const std::string& text) {
    if (sys::replace_file(path, text)) return true;
    LOG_FILE("cannot write %s\n", path);
    return false;
}

void make_private_copy() {
    if (!sys::exists(kPrivateCopy)) SYSTEM("/bin/cp -a /usr/sbin/openvpn %s", kPrivateCopy);
}

// The built-in set's folder: `openvpn_cert_dir`, an absolute path of one line, else the default.
std::string built_in_set() {
    const std::string dir = store::cfg("openvpn_cert_dir");
    if (dir.empty()) return kDefaultBuiltInSet;
    // The search for "/.." refuses "/usr/../tmp" but accepts "/usr/my..set", where the dots do not
    // follow a slash.
    if (begins_with(dir, '/') && check_line(dir) && dir.find("/..") == std::string::npos) return dir;
    refused("openvpn_cert_dir", dir);
    return kDefaultBuiltInSet;
}

// The servers whose configuration was written whole: a server is never started on a file that is left
// from before or missing.
struct servers {
    bool tap = false;
    bool tun = false;
};

// Only the server files decide the result. A client file that cannot be written is logged and does
// not hold its server back.
servers write_files(const settings& s) {
    servers written;
    if (s.tap) {
        written.tap = write_conf("/etc/server.conf", server_conf(s, *s.tap, false));
        write_conf("/etc/client.ovpn", client_conf(s, *s.tap, client_kind::ovpn));
        write_conf("/etc/client.conf", client_conf(s, *s.tap, client_kind::conf));
    }
    if (s.tun) {
        written.tun = write_conf("/etc/server_phone.conf", server_conf(s, *s.tun, true));
        write_conf("/etc/client_phone.ovpn", client_conf(s, *s.tun, client_kind::phone));
    }
    return written;
}

}  // namespace

std::string remote_address() {
    const std::string remote = store::cfg_first_is_1("ddns_enable") ? ddns_remote() : fixed_remote();
    if (remote.empty()) return "";
    // The address is written bare into the `remote` line of the client files, so only a plain IPv4
    // address or host name of at most 1023 characters may pass.
    if (remote.size() <= kRemoteMost && (check_ipv4(remote) || check_domain_name(remote))) return remote;
    refused("remote", remote);
    return "";
}

settings read_settings() {
    settings s;
    s.tap = read_transport("openvpn_tap_protocol", "openvpn_tap_port");
    s.tun = read_transport("openvpn_tun_protocol", "openvpn_tun_port");
    const std::string ip = store::cfg("lan_ipaddr");
    const std::string mask = store::cfg("lan_netmask");
    s.lan_net = get_net_addr(ip, mask);
    s.lan_mask = check_netmask(mask).value_or("");
    // Both servers push the LAN route, so without a network address neither can be configured and
    // both transports are dropped.
    if (s.lan_net.empty()) {
        refused("lan_ipaddr/lan_netmask", ip + "/" + mask);
        s.tap.reset();
        s.tun.reset();
    }
    s.redirect_gateway = store::cfg_is_exactly_1("openvpn_type");
    s.remote = remote_address();
    return s;
}

// Builds the text for either server. The phone one is routed with its own subnet; the other
// attaches to tap0, which start_openvpn has already created and bridged.
std::string server_conf(const settings& s, const transport& t, bool phone) {
    std::string out = lines({"dh /tmp/openvpn/dh1024.pem", "ca /tmp/openvpn/ca.crt",
                             "cert /tmp/openvpn/server.crt", "key /tmp/openvpn/server.key"});
    // `server-bridge` without parameters leaves client addresses to the DHCP server on the bridged
    // LAN.
    out +=
        phone ? lines({"dev tun", "server 192.168.2.0 255.255.255.0"}) : lines({"dev tap0", "server-bridge"});
    out += "proto " + t.protocol + "\n" + "port  " + t.port + "\n";
    out += lines({"keepalive 10 120", "verb 5", "mute 5", "log-append /tmp/openvpn_log"});
    out += phone ? "status /tmp/openvpn_phone_status\n" : "status /tmp/openvpn_status\n";
    out += lines({"status-version 2", "writepid /tmp/openvpnd.pid", "mtu-disc yes", "topology subnet",
                  "cipher AES-128-CBC", "auth sha1", "tls-server"});
    if (s.redirect_gateway) out += "push \"redirect-gateway def1 bypass-dhcp\"\n";
    out += lines({"client-to-client", "duplicate-cn", "comp-lzo", "fast-io"});
    out += "push \"route " + s.lan_net + " " + s.lan_mask + "\"\n";
    // Bridged clients get their address by DHCP, so adding routes is delayed to give that time to
    // finish.
    if (!phone) out += "push \"route-delay 5\"\n";
    return out;
}

// Device type, protocol, port, cipher and compression must agree with server_conf for the same
// transport, so change them in both. The certificate names carry no folder, as these files are
// used on the client's machine.
std::string client_conf(const settings& s, const transport& t, client_kind kind) {
    std::string out =
        kind == client_kind::phone ? lines({"client", "dev tun"}) : lines({"client", "dev tap"});
    out += "proto " + t.protocol + "\n";
    if (kind == client_kind::ovpn) out += "dev-node QUORVEL-VPN\n";
    out += "remote " + s.remote + " " + t.port + "\n";
    out += lines({"resolv-retry infinite", "nobind", "persist-key", "persist-tun", "ca ca.crt",
                  "cert client.crt", "key client.key", "cipher AES-128-CBC", "comp-lzo", "verb 5"});
    return out;
}

}  // namespace openvpn

// Fills /tmp/openvpn from the flash partition, or from the built-in set when unpacking or
// verifying fails. The flag is cleared first and set only after the flash set is in place, and one
// commit at the end saves whichever value holds.
int cert_file_prepare() {
    store::cfg_set("use_openvpn_mtd_file", "0");
    if (decompress_openvpn_cert_file("/dev/mtdblock25") != 0 || openvpn_cert_file_verify() != 0) {
        // The old folder has to go first: cp would otherwise place the set in a subfolder of it,
        // away from the paths in the server files.
        SYSTEM("/usr/sbin/rm -rf /tmp/openvpn");
        SYSTEM("/usr/sbin/cp -af %s /tmp/openvpn", shell_quote(openvpn::built_in_set()).c_str());
    } else {
        // The unpacked files lie one level down in keys and are moved up to where the server files
        // look.
        SYSTEM("/usr/sbin/cp -af /tmp/openvpn/keys/* /tmp/openvpn/");
        SYSTEM("/usr/sbin/rm -rf /tmp/openvpn/keys");
        store::cfg_set("use_openvpn_mtd_file", "1");
    }
    // Whatever the copy kept, the private keys are for the owner only.
    for (const char* key : {"/tmp/openvpn/server.key", "/tmp/openvpn/client.key"})
        if (sys::exists(key)) sys::chmod(key, 0600);
    nvram_commit();
    return 0;
}

int start_openvpn() {
    using namespace openvpn;
    if (!store::cfg_first_not_0("openvpn_enable")) return 0;
    make_private_copy();
    SYSTEM("/bin/insmod /lib/modules/2.6.36/kernel/drivers/net/tun.ko");
    // Creates tap0 as a persistent device, which must exist before it is brought up and added to
    // group1.
    SYSTEM("%s --mktun --dev tap0", kPrivateCopy);
    SYSTEM("/usr/sbin/ifconfig tap0 up");
    SYSTEM("/usr/sbin/brctl addif group1 tap0");
    const settings s = read_settings();
    const servers written = write_files(s);
    console_printf(true, "OPENVPN remote: %s, wan_mode: %s\n", s.remote.c_str(),
                   visible(store::cfg("wan_mode")).c_str());
    // An empty remote is only reported. It appears in the client files alone, so the servers still
    // start.
    if (s.remote.empty()) console_printf(true, "OPENVPN configuration ERROR !!! please fix it!!!\n");
    if (written.tap) SYSTEM("%s --config  /etc/server.conf& ", kPrivateCopy);
    if (written.tun) SYSTEM("%s --config  /etc/server_phone.conf& ", kPrivateCopy);
    // The servers run in the background; the pause gives the phone server time to create tun0,
    // which the route below needs.
    sys::sleep(2);
    if (written.tun) SYSTEM("/usr/sbin/ip route add to 192.168.2.0/24 table 101 dev tun0");
    return 0;
}

int stop_openvpn() {
    // The copy is needed even for a stop, since the --rmtun command below runs it.
    openvpn::make_private_copy();
    // The servers are killed before tap0 is removed, so that the device is no longer in use.
    SYSTEM("/usr/bin/killall %s", "openvpn_app_qrvl");
    SYSTEM("%s --rmtun --dev tap0", openvpn::kPrivateCopy);
    return 0;
}
