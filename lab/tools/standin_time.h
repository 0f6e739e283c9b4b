// Stand-ins for the outside daemons of logging, time and dynamic DNS, which no Debian package runs
// the way the system starts them (lab/tools/standin_time.cpp). Each is handed the whole argument
// vector and the line the stand-in log gets.
#pragma once

#include <string>

namespace standin_time {

// The caller's process ends (the starting command returns) and a child goes on in a session of its
// own, with /dev/null for its standard files.
void go_to_background();

// syslogd -f CONF [-O FILE]: reads the key=value file, writes what arrives on /dev/log to FILE (else
// /var/log/messages), reads CONF again on SIGUSR2 and notes SIGHUP in the stand-in log.
[[noreturn]] void syslogd(int argc, char** argv, void (*log)(const std::string& note));
// quorvel_ntp -h HOST | -z ZONE: one SNTP query of HOST (the ISP host with -z); the clock is never
// set; after an answer it runs "rc ntp up", then stays until killed.
[[noreturn]] void ntp_client(int argc, char** argv, void (*log)(const std::string& note));
// ez-ipupdate with the system's options, the account read from the "user" line of its configuration
// file (-c): updates the ISP's endpoint with curl (the account reaches curl on its standard input,
// never on a command line), writes the status code and the cache file, and runs "rc ddns up".
int ddns_client(int argc, char** argv, void (*log)(const std::string& note));

}  // namespace standin_time
