// The store's device for the library's tests: the device fixture with /mnt a link to /tmp/mnt, as
// on the board, so that both prefixes reach the same share.
#pragma once

#include <string>

#include "common/sys/sys.h"
#include "libfetchq/fetchq.h"
#include "libfetchq/task_store.h"
#include "platform/testing/device.h"

namespace fetchq::testing {

// The download folder of volume U and its torrents, as the tasks name them.
inline const std::string kBase = "/mnt/shares/U/quorvel_downloader";
inline const std::string kTorrents = kBase + "/torrent/";

class store_device : public platform::testing::device {
  public:
    store_device() {
        sys::mkdir_p("/tmp/mnt/shares/U/quorvel_downloader");
        sys::symlink("tmp/mnt", "/mnt");
    }
    // The task file of a name in the store of volume U.
    static std::string task_path(const std::string& name) { return task_file(hex_name(name)); }
};

}  // namespace fetchq::testing
