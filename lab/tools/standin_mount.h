// The router's mount and umount in the lab: its processes hold no mount capability, so a disk's
// mount is asked of the lab's mount service (lab/tools/mountd.cpp), which serves a block device of the
// router's /dev on a folder below /tmp/mnt/shares and refuses anything else.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin_mount {

using note_fn = std::function<void(const std::string&)>;

// The service's request for "mount -t TYPE [-o OPTIONS] DEVICE FOLDER" or "umount TARGET"; nothing
// for another form (a listing, a remount, a word with a space), which the service does not serve.
std::optional<std::vector<std::string>> request_words(std::string_view tool, int argc, char** argv);

// Sends the request and waits a bounded time for the answer; its exit status. The answer's text goes
// to stderr when it failed, and to the stand-in log either way.
int ask(const std::vector<std::string>& words, const note_fn& note);

}  // namespace standin_mount
