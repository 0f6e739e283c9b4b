/*
 * Hands a scenario's IPv6 verdict, and its 6rd parameters if present, to whoever reads the
 * detection tool's files.
 */
#include "lab/tools/standin_auto6.h"

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

#include "common/sys/sys.h"

// The files are replaced whole: the detection process never reads half a verdict.
int run_ipv6_wizard(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "-m") {
        std::fputs("usage: ipv6_wizard -m TYPE [-f 1]\n", stderr);
        return 1;
    }
    std::string verdict = "none";
    // Extraction from an empty or blank file fails before it touches `verdict`, so "none" stands
    // then too.
    std::istringstream(sys::read_file("/lab/state/ipv6_wizard").value_or("none")) >> verdict;
    if (const std::optional<std::string> rd = sys::read_file("/lab/state/ip6_6rd_ce.conf"))
        sys::replace_file("/tmp/ip6_6rd_ce.conf", *rd);
    sys::replace_file("/tmp/ipv6_wizard.out", verdict + "\n");
    return 0;
}
