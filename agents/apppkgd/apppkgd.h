// apppkgd: keeps the kwilt photo app current and runs it beside the media server. Once the router is
// ready (WAN up, a USB disk mounted, set-up done) it unpacks the kept package (or the firmware's),
// asks the server's list for a newer one that suits the running firmware and fetches it, with growing
// random delays between tries; then, once a minute, it starts the app when minidlna runs without it
// and stops it when minidlna has gone or the router is no longer ready.
//
// Code the router runs as root is unpacked only on the word of verified HTTPS: a package whose
// transfer did not end well at HTTPS (FTP, plain HTTP while the debug marker /tmp/debug_kwilt
// exists, a redirect elsewhere) is removed unpacked. The list carries no digest, so the server's
// certificate is the one proof of where a package came from. A package arrives in a private staging
// folder beside /tmp/kwilt, its member list is checked there and it is test-unpacked there; only a
// whole, successful unpack moves into /tmp/kwilt, so a refused package leaves the app as it was. The
// app itself is started by "rc kwilt", which runs only a start script nobody else can write.
#pragma once

#include <string>

namespace apppkgd {

// The seconds to wait after failed try `attempt` (1, 2, ...), from the draw `r`: 0-29, 30-59,
// 300-359, 600-899, then 1800-5399 for ever.
int backoff_delay(int attempt, unsigned r);

// The curl link and a generator seeded afresh at each start (routers of one model must not retry
// in step).
void start_up();
// One minute of the watch over the app: start it beside minidlna, stop it without.
void watchdog_round();

// The photo-app locations: "<host>/sw-apps/kwilt/<product>/".
std::string https_location();
std::string ftp_location();
// The list fetch: the HTTPS location's fileinfo.txt, else the FTP location's directory listing,
// into /tmp/kwilt/kwilt_app_list.txt, within 12 s in all.
void fetch_kwilt_list();

}  // namespace apppkgd

// 1 when the WAN is up, a USB disk is inserted and mounted and set-up is not blank, or when
// /tmp/kwilt_force_check exists; else 0.
int kwilt_ready_for_check();
// Unpacks the kept package, else the firmware's, into /tmp/kwilt/ (through a staging folder, checked
// as a download is) and names it in version.txt.
void unpack_stored_app();
// valid_app_version of the installed package: 1 or 2 when it suits the firmware, 0 when not or unknown.
int integrity_check();
// Fetches the server's list and stores its newest package that suits the firmware in kwilt_pkg_name.
void query_kwilt_list();
// 1 when the installed package is at least as new as the listed one, else 0.
int version_check();
// 1 when the listed package came over verified HTTPS, passed the member check and the test unpack,
// moved into /tmp/kwilt and was kept, else 0.
int download_kwilt_app();
// The whole check at start: waits for readiness, then checks and downloads until settled.
void start_check_kwilt();

// Fetches `file` from the photo-app HTTPS location, else from "ftp://" + ftp_location + file, into
// `destination`; 0 when it arrived with a size above 0, else -1. `verified`, when given, tells whether
// it came over HTTPS with a verified server certificate.
int download_kwilt_file(const char* ftp_location, const char* file, const char* destination,
                        bool* verified = nullptr);
