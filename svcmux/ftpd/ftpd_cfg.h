// FTP access to the USB shares (rc_ftpd): the account file and configuration of the outside daemons
// bftpd (IPv4) and bftpd_ipv6, their start and stop, and the LAN's port-21 rule when FTP is offered
// on the WAN side only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "svcmux/smb/shared_folders.h"

// Writes /etc/ftpdpassword and /etc/bftpd.conf; false when either could not be written.
bool create_ftpd_cfg();
// Starts both daemons when FTP is on for the LAN or the WAN and a disk is mounted.
int start_ftpd();
int stop_ftpd();
// The USB service's events: mount and umount_done start, reconfig restarts, umount stops once no
// disk is left (-1 while one is).
int ftpd_event(std::string_view name);

namespace ftpd {

// One line: user, 0x01, password, 0x01, "ftp", 0x01, the root "/mnt", 0x01.
std::string password_text(std::string_view user, std::string_view password);
// The directory blocks of the shares a guest may not use fully: read 0 denies the three read
// commands, write 0 the eight write commands, and code 2 (nobody) both.
std::string directory_blocks(const std::vector<sharing::shared_folder>& shares);
// The sample with its first "flag_add" line replaced by the blocks and later ones dropped.
std::string bftpd_conf_text(std::string_view sample, std::string_view blocks);

}  // namespace ftpd
