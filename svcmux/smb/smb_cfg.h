// Samba file sharing (rc_smb): the configuration /etc/samba/smb.conf rebuilt from its template at
// every start, the share account in /etc/passwd and the Samba password file, and the daemons smbd
// and nmbd.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "svcmux/smb/shared_folders.h"

// Prepares the environment every action needs: the library path and the Samba home directory.
void smb_environment();
// Rebuilds the configuration and the account; false (with a console line) when a global value was
// refused, so that the daemons stay unstarted.
bool create_smb_cfg();
int start_smb();
int stop_smb();
int smb_event(std::string_view name);

namespace smb {

// The values the global part of smb.conf takes.
struct global_names {
    std::string workgroup;
    std::string server_name;  // server string and NetBIOS name
    std::string aliases;      // NetBIOS aliases: the AP name in access-point operation
};

// The template's lines with the workgroup, server string, NetBIOS name and aliases lines given
// their values; every other line copied.
std::string rewrite_global_names(std::string_view conf, const global_names& names);

// The share sections of smb.conf; `user` is the share account, `with_password` whether every share is
// limited to it (then no share lets a guest in, whatever its codes).
std::string share_sections(const std::vector<sharing::shared_folder>& shares, std::string_view user,
                           bool with_password);

// The /etc/passwd line of the share account: DES crypt of the password's first 8 characters, and of
// the next 14 in the home-directory field.
std::string passwd_entry(std::string_view user, std::string_view password, int uid);

// The first user id from 2000 upward that /etc/passwd does not hold, or nothing when one of those
// ids already carries the user.
std::optional<int> free_uid(std::string_view passwd, std::string_view user);

}  // namespace smb
