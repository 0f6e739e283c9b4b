// Any status file of a download program and any information file the BitTorrent client writes of a
// .torrent: the task's progress keeps every text inside its field and on one line, the torrent's name
// fits its buffer, and a torrent added under its own name stays one file of the torrent folder.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/sys/sys.h"
#include "fuzz/fuzz_device.h"
#include "libfetchq/fetchq.h"
#include "libfetchq/task_store.h"

namespace {

const std::string kBase = "/mnt/shares/U/quorvel_downloader";
const std::string kTorrents = kBase + "/torrent/";

template <size_t N>
void expect_line(const char (&field)[N]) {
    if (std::memchr(field, '\0', N) == nullptr || std::strchr(field, '\n') != nullptr) std::abort();
}

void check_status(const std::string& status, const std::string& info) {
    sys::write_file(fetchq::status_file(kBase, fetchq::hex_name("t.torrent")), status);
    sys::write_file(kTorrents + "t.torrent.info", info);
    down_task_status st;
    std::memset(&st, 0x5A, sizeof st);
    GetDownTaskStatus(&st, "t.torrent");
    expect_line(st.file_name);
    expect_line(st.total_size);
    expect_line(st.finish_size);
    expect_line(st.finish_percent);
    expect_line(st.result);
    expect_line(st.down_speed);
    expect_line(st.up_speed);
    expect_line(st.tracker_server);
    expect_line(st.created_on);

    char name[257];
    std::memset(name, 0x5A, sizeof name);
    name[0] = '\0';
    ReadFileNameofTorrent((kTorrents + "t.torrent.info").c_str(), name);
    expect_line(name);
}

void check_add(const std::string& info) {
    sys::write_file(kTorrents + "up load", "d8:announce");
    sys::write_file(kTorrents + "up load.info", info);
    down_task t{};
    std::strcpy(t.task_name, "up load");
    std::strcpy(t.share_name, "U");
    std::strcpy(t.subdirectory, "/Downloads");
    std::strcpy(t.owner, "admin");
    t.proto = 1;
    t.priority = 1;
    AddDownTask(&t);
    if (t.task_name[0] != '\0' && !fetchq::one_entry(t.task_name)) std::abort();
}

struct fuzz_device : fuzz::store_device {
    fuzz_device() { sys::symlink("tmp/mnt", "/mnt"); }
    void clear_store() const {
        std::error_code ignored;
        std::filesystem::remove_all(sys::path("/tmp/mnt"), ignored);
        sys::mkdir_p("/tmp/mnt/shares/U/quorvel_downloader/torrent");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_device device;
    device.clear_store();
    sys::testing::recording_runner rec;
    FuzzedDataProvider in(data, size);
    std::string status = in.ConsumeRandomLengthString(2048);
    std::string info = in.ConsumeRemainingBytesAsString();
    check_status(status, info);
    check_add(info);
    return 0;
}
