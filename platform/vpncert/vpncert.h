// Stand-in for the platform's closed certificate library: the OpenVPN certificate set in its flash
// partition (/dev/mtdblock25 on the board, named by the platform's file table).
//
// The partition holds a text archive: the line "# openvpn certificate set", then for each file the
// line "file NAME LENGTH" and LENGTH bytes of content, then the line "end". Bytes after "end" (the rest
// of an erased partition) do not count. NAME is one of the set's six files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#ifdef __cplusplus
extern "C" {
#endif
// Extracts the set of the partition at `device` into /tmp/openvpn/keys/ (private keys 0600): 0, or
// -1 when the partition holds no whole set archive or a file cannot be written.
int decompress_openvpn_cert_file(const char* device);
// 0 when /tmp/openvpn/keys/ holds all six files, each a PEM text; -1 otherwise.
int openvpn_cert_file_verify(void);
// Generates a new set (a CA, the server's and the client's certificate signed by it, SHA-256, valid
// from the clock's now; DH parameters) into /tmp/openvpn/new/, private keys 0600: 0, or -1 when a file
// of the set is missing afterwards.
int generate_openvpn_cert(void);
// Writes the set generated last to the partition at `device` in the archive format above: 0, or -1
// when the set is not whole or the partition cannot be written.
int write_cert_to_mtd(const char* device);
#ifdef __cplusplus
}
#endif

// The archive of the files, for the tool that renews the set; the names must be the set's.
std::string openvpn_cert_set_pack(const std::vector<std::pair<std::string, std::string>>& files);
// Whether the set's file is a private key (kept 0600).
bool openvpn_cert_is_private(const std::string& name);
