/*
 * Splits the host setting at its first colon, checks the port and the name separately, and builds
 * the URL only when both pass.
 */
#include "speedtest/bwprobe/config_host.h"

#include "common/quote.h"

std::optional<std::string> bwprobe_config_url(std::string_view host) {
    size_t colon = host.find(':');
    std::string_view name = host.substr(0, colon);
    if (colon != std::string_view::npos && !check_port(host.substr(colon + 1))) return std::nullopt;
    if (!check_ipv4(name) && !check_domain_name(name)) return std::nullopt;
    return "http://" + std::string(host) + "/api/embed/quorvel/config2.php";
}
