// Deleting and re-adding tasks, and removing what a task left behind on the share.
#include <string>
#include <string_view>
#include <system_error>

#include "common/sys/sys.h"
#include "libfetchq/fetchq.h"
#include "libfetchq/task_store.h"
#include "platform/store/nvram.h"
#include "platform/store/store.h"

namespace fetchq {

namespace {

// The check covers only the name, before the suffix is added. A refused name ends the call
// silently, so callers can't tell it from a removal.
void remove_entry(const std::string& dir, std::string_view name, std::string_view suffix = "") {
    if (one_entry(name)) sys::remove_tree(dir + "/" + std::string(name) + std::string(suffix));
}

// Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned. An
// address ending in "/" gives "".
std::string last_part(std::string_view address) {
    return std::string(address.substr(address.rfind('/') + 1));
}

std::string_view partial_suffix(std::string_view address) {
    return address.find("http://") != std::string_view::npos ? ".http" : ".ftp";
}

// Status 3 also ends a task for RunTask's wait, but it does not count as finished here, so its
// partial file is removed.
bool is_finished(const down_task_status& st) {
    return st.task_status == 2;
}

// The caller holds the store lock. The task and its status are read before their files go, because
// the later steps need the protocol, folder and file name from them. Without a readable task it
// returns -1 and removes nothing.
int delete_locked(std::string_view name, bool keep_torrent) {
    down_task task{};
    if (read_task(task, name) != 0) return -1;
    std::string hex = hex_name(name);
    sys::unlink(task_file(hex));
    down_task_status st{};
    read_status(st, name);
    remove_download_cache(&st, &task);
    std::string share_copy = status_file(base_dir(), hex);
    std::string ram_copy = status_file(kRamStatusDir, hex);
    sys::unlink(share_copy);
    sys::unlink(ram_copy);
    // A long name gets a folder for its status file: 128 bytes make 256 hex digits, and the first
    // 243 name the folder. rmdir takes only an empty folder, so one that still holds another
    // task's status stays.
    if (share_copy != base_dir() + "/" + hex + ".status") {
        sys::rmdir(share_copy.substr(0, share_copy.rfind('/')));
        sys::rmdir(ram_copy.substr(0, ram_copy.rfind('/')));
    }
    if (task.proto == 1) {
        remove_resume_cache(&st);
        if (!keep_torrent) DelDownTaskTorrentCache(task.task_name, 1);
    }
    return 0;
}

// The task a re-add writes, from what the web interface left in the volatile store.
down_task readd_request(std::string_view name) {
    auto readd = [](const char* key) {
        return store::taken(nvram_get_func(key, std::string(store::kVolatile).c_str())).value_or("");
    };
    // Fields not set below stay empty or zero, the owner among them: nothing is carried over from
    // the old task.
    down_task t{};
    copy_cut(t.task_name, sizeof t.task_name, name);
    copy_cut(t.share_name, sizeof t.share_name, readd("kx_readd_sh_name"));
    copy_cut(t.subdirectory, sizeof t.subdirectory, readd("kx_readd_sub_dir"));
    copy_cut(t.auth_enable, sizeof t.auth_enable, readd("kx_readd_auth_enable"));
    copy_cut(t.account, sizeof t.account, readd("kx_readd_account"));
    copy_cut(t.password, sizeof t.password, readd("kx_readd_pass"));
    t.proto = store::to_int(readd("kx_readd_protocol"));
    t.priority = 1;
    t.upload_speed = store::cfg_int("kx_up_speed");
    t.down_speed = store::cfg_int("kx_down_speed");
    return t;
}

}  // namespace

int delete_task(std::string_view name, bool keep_torrent) {
    if (!take_store_lock()) return -1;
    int rc = guarded(-1, [&] { return delete_locked(name, keep_torrent); });
    release_store_lock();
    return rc;
}

// The lock is free during the pause, so another process may use the store between the delete and
// the write. The creation time is taken after the pause.
int readd_task(std::string_view name) {
    down_task t = readd_request(name);
    // The values come from outside the store: a share or folder that climbs out is refused before
    // anything is deleted.
    if (CheckDownTask(&t) != 0) return -1;
    // The torrent file is kept because the new task has the same name and needs it. The result is
    // ignored, so a name without a stored task is still written.
    delete_task(name, true);
    sys::sleep(2);
    if (!take_store_lock()) return -1;
    t.create_time = static_cast<uint32_t>(sys::now());
    bool written = guarded(false, [&] { return write_task(t, 1); });
    release_store_lock();
    return written ? 0 : -1;
}

void remove_partial(const down_task_status& st, const down_task& t) {
    if (is_finished(st)) return;
    if (t.proto == 1) {
        std::string part = std::string(st.file_name) + ".part";
        if (sys::exists(download_dir(t) + "/" + part)) remove_entry(download_dir(t), part);
    } else {
        remove_entry(download_dir(t), last_part(t.task_name), partial_suffix(t.task_name));
    }
}

void remove_all_of(const down_task_status& st, const down_task& t) {
    std::string dir = download_dir(t);
    if (t.proto != 1) {
        remove_entry(dir, last_part(t.task_name), is_finished(st) ? "" : partial_suffix(t.task_name));
        return;
    }
    remove_resume(st);
    std::string part = std::string(st.file_name) + ".part";
    if (!is_finished(st) && sys::exists(dir + "/" + part)) {
        remove_entry(dir, part);
    } else {
        remove_entry(dir, st.file_name);
    }
}

void remove_resume(const down_task_status& st) {
    std::string_view file_name(st.file_name);
    std::string key(file_name.substr(0, file_name.find('.')));
    // An empty key, as from ".mkv", would be found in every entry name and remove some other
    // task's resume data.
    if (key.empty()) return;
    std::string resume = "/tmp/mnt/shares/" + volume() + "/quorvel_downloader/conf/resume";
    DIR* dir = sys::opendir(resume);
    if (dir == nullptr) return;
    while (struct dirent* e = ::readdir(dir)) {
        std::string_view entry(e->d_name);
        if (entry == "." || entry == ".." || entry.find(key) == std::string_view::npos) continue;
        remove_entry(resume, entry);
        break;
    }
    ::closedir(dir);
}

}  // namespace fetchq

extern "C" {

int DelDownTaskCache(const char* name, int keep_torrent) {
    if (name == nullptr || *name == '\0') return -1;
    return fetchq::delete_task(name, keep_torrent != 0);
}

int DelDownTask(const char* name) {
    return DelDownTaskCache(name, 0);
}

int DelDownTaskTorrentCache(const char* name, int proto) {
    if (name == nullptr || proto != 1) return 0;
    return fetchq::guarded(0, [&] {
        fetchq::remove_entry(fetchq::base_dir() + "/torrent", name);
        fetchq::remove_entry(fetchq::base_dir() + "/torrent", name, ".info");
        return 0;
    });
}

void remove_download_cache(down_task_status* st, down_task* t) {
    // The comma drops the void result and gives guarded an int of the same type as its fallback.
    if (st != nullptr && t != nullptr) fetchq::guarded(0, [&] { return fetchq::remove_partial(*st, *t), 0; });
}

void remove_download_all_cache(down_task_status* st, down_task* t) {
    if (st != nullptr && t != nullptr) fetchq::guarded(0, [&] { return fetchq::remove_all_of(*st, *t), 0; });
}

void remove_resume_cache(down_task_status* st) {
    if (st != nullptr) fetchq::guarded(0, [&] { return fetchq::remove_resume(*st), 0; });
}

int reAddDownTask(const char* name) {
    if (name == nullptr || *name == '\0') return -1;
    return fetchq::guarded(-1, [&] { return fetchq::readd_task(name); });
}

// The walk uses the list read at the start, so deleting task files does not disturb it, and the
// nodes are freed together at the end. A failed delete does not stop the loop. Without a list the
// result is -1.
int DelAllFinishedTask(void) {
    down_task* head = nullptr;
    int count = 0;
    GetDownTaskList(&head, &count);
    if (head == nullptr) return -1;
    for (down_task* t = head; t != nullptr; t = t->next) {
        if (!IsDownTaskFinished(t->task_name)) continue;
        DelDownTask(t->task_name);
        sys::sleep(1);
    }
    FreeDownTask(head);
    return 0;
}

}  // extern "C"
