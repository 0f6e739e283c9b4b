// Where the probe fetches the service's configuration: the host is a setting, the path is fixed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// "http://HOST/api/embed/quorvel/config2.php" for a host name or IPv4 address with an optional
// ":port"; nullopt for anything else (which could change the URL's meaning).
std::optional<std::string> bwprobe_config_url(std::string_view host);
