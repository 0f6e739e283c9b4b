// The router's IPv6 packet filter: a fixed ip6tables rule set, one command a rule, each command
// recorded in /tmp/rules6.
#pragma once

#include "svcmux/ipv6/ip6_config.h"

// Formats one rule, records "ip6tables <rule>" while an installation or flush records, and runs it.
int fw6_ip6tables(const char* format, ...) __attribute__((format(printf, 1, 2)));
void fw6_flush();
void fw6_init(const ip6_config& config);
void fw6_write_rules(const ip6_config& config);
int start_firewall6(const ip6_config& config);
int stop_firewall6();
