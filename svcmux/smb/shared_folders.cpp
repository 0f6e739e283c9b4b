/*
 * Picks the shares that can be served from the disks now plugged in, and reads settings meant for
 * a line of a configuration file. Both paths go through has_control_or, and what fails is logged
 * and left out, not repaired.
 */
#include "svcmux/smb/shared_folders.h"

#include "common/log.h"
#include "platform/store/store.h"

namespace sharing {
namespace {

constexpr std::string_view kNotInNames = "[]\"";

bool has_control_or(std::string_view text, std::string_view forbidden) {
    for (char c : text) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed and be
        // refused as control bytes, and with them UTF-8 names.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || forbidden.find(c) != std::string_view::npos) return true;
    }
    return false;
}

bool leads_out(std::string_view folder) {
    // Compares whole path parts, so a/../b is caught but a..b is not. The <= lets the part after
    // the last slash be looked at.
    for (size_t start = 0; start <= folder.size();) {
        const size_t end = std::min(folder.find('/', start), folder.size());
        if (folder.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// Why the share cannot be served; nothing when it can.
std::optional<std::string_view> unsafe(const SHARE_T& share) {
    if (has_control_or(share.share_name, kNotInNames)) return "its name";
    if (has_control_or(share.folder, kNotInNames)) return "its folder";
    if (leads_out(share.folder)) return "its folder leads out of the disk";
    return std::nullopt;
}

std::string share_path(char letter, const std::string& folder) {
    std::string path = std::string("shares/") + letter;
    // An empty folder shares the whole disk and adds no trailing slash.
    return folder.empty() ? path : path + "/" + folder;
}

}  // namespace

std::vector<shared_folder> present_shares(const SD_LIST& list) {
    std::vector<shared_folder> out;
    for (const SD_T& sd : list) {
        if (sd.letter == 'X' || sd.dev_node.empty() || !is_inserted(sd.dev_node)) continue;
        for (const SHARE_T& share : sd.shares) {
            if (const auto why = unsafe(share)) {
                LOG_FUNC("refused share <%s> of <%s>: %.*s\n", visible(share.share_name).c_str(),
                         visible(share.folder).c_str(), static_cast<int>(why->size()), why->data());
                // Drops this share only; the disk's others are still listed.
                continue;
            }
            out.push_back({sd.letter, share, share_path(sd.letter, share.folder)});
        }
    }
    return out;
}

bool usb_disk_ready() {
    return is_inserted("sd") && is_mounted("sd");
}

std::optional<std::string> line_value(std::string_view key, std::string_view forbidden) {
    std::string value = store::cfg(key);
    // An empty setting passes and comes back as an empty string; nullopt means refused.
    if (!has_control_or(value, forbidden)) return value;
    LOG_FUNC("refused %.*s <%s>\n", static_cast<int>(key.size()), key.data(), visible(value).c_str());
    return std::nullopt;
}

std::optional<std::string> secret_value(std::string_view key, std::string_view forbidden) {
    std::string value = store::cfg(key);
    if (!has_control_or(value, forbidden)) return value;
    // Names the key but not the value, unlike line_value, so the secret stays out of the log.
    LOG_FUNC("refused %.*s: a byte that would end its field\n", static_cast<int>(key.size()), key.data());
    return std::nullopt;
}

}  // namespace sharing
