// Task status files, the run registry of the download programs, and the list of all tasks.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/sys/sys.h"
#include "libfetchq/fetchq.h"
#include "libfetchq/task_store.h"
#include "platform/store/store.h"

namespace fetchq {

namespace {

constexpr size_t kShortStatus = 61;  // a RAM copy this short is being rewritten
constexpr int kListLimit = 100;

int registry_count(std::string_view prefix) {
    int count = 0;
    for_each_entry(std::string(kRegistry), [&](std::string_view name, const std::string&) {
        count += name.starts_with(prefix) ? 1 : 0;
    });
    return count;
}

long long file_size(const std::string& file) {
    struct stat st {};
    return sys::stat(file, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The RAM copy unless it is missing or, looked at twice 2 s apart, still too short to be whole.
std::string status_to_read(const std::string& hex) {
    std::string ram = status_file(kRamStatusDir, hex);
    long long size = file_size(ram);
    // A missing RAM copy goes straight to the stored one; only a short one costs the caller the
    // wait. At 40 bytes it sleeps, then takes the RAM copy if that has grown to 61 or more.
    if (size >= 0 && size < static_cast<long long>(kShortStatus)) {
        sys::sleep(2);
        size = file_size(ram);
    }
    return size >= static_cast<long long>(kShortStatus) ? ram : status_file(base_dir(), hex);
}

// Having no status file is no error: st keeps the zeros from read_status and 0 is returned.
int read_status_file(down_task_status& st, const std::string& file) {
    if (!sys::exists(file)) return 0;
    // Text fields give a buffer and its size, number fields a null buffer and an int. created_on
    // is not among them, as overlay_info fills it.
    const field fields[] = {
        {"file_name", st.file_name, sizeof st.file_name},
        {"total_size", st.total_size, sizeof st.total_size},
        {"finish_size", st.finish_size, sizeof st.finish_size},
        {"finish_percent", st.finish_percent, sizeof st.finish_percent},
        {"down_speed", st.down_speed, sizeof st.down_speed},
        {"up_speed", st.up_speed, sizeof st.up_speed},
        {"result", st.result, sizeof st.result},
        {"task_status", nullptr, 0, &st.task_status},
        {"peer_number", nullptr, 0, &st.peer_number},
        {"seeder_number", nullptr, 0, &st.seeder_number},
        {"tracker_server", st.tracker_server, sizeof st.tracker_server},
    };
    return read_fields(file, fields) ? 0 : -1;
}

// line must start with label, which the callers have tested; substr throws for a shorter line.
std::string_view line_value(std::string_view line, std::string_view label) {
    std::string_view value = line.substr(label.size());
    return value.substr(0, value.find_first_of("\r\n"));
}

// The lines of the torrent's information file that the status takes over.
void overlay_info(down_task_status& st, std::string_view line) {
    constexpr size_t kLongest = 256;
    if (line.starts_with("Announce:")) {
        std::string_view value = line_value(line, "Announce:");
        if (st.tracker_server[0] == '\0' && value.size() <= kLongest)
            copy_cut(st.tracker_server, sizeof st.tracker_server, value);
    } else if (line.starts_with("Created On:")) {
        copy_cut(st.created_on, sizeof st.created_on, line_value(line, "Created On:"));
    } else if (line.starts_with("size:")) {
        std::string_view value = line_value(line, "size:");
        if (std::strtoull(std::string(value).c_str(), nullptr, 10) != 0)
            copy_cut(st.total_size, sizeof st.total_size, value);
    } else if (line.starts_with("name:")) {
        std::string_view value = line_value(line, "name:");
        if (value.starts_with('\t')) value.remove_prefix(1);
        if (value.size() <= kLongest) copy_cut(st.file_name, sizeof st.file_name, value);
    }
}

int read_info_file(down_task_status& st, std::string_view name) {
    std::string info = base_dir() + "/torrent/" + std::string(name) + ".info";
    if (!sys::exists(info)) return 0;
    FILE* in = sys::fopen(info, "r");
    if (in == nullptr) return -1;
    // Takes 311 characters at a time. Even "Announce:" leaves 302 of them for the value, so one
    // that is too long still shows more than 256 and is refused.
    char line[312];
    while (std::fgets(line, sizeof line, in) != nullptr) overlay_info(st, line);
    std::fclose(in);
    // Comes after the loop because a size line may have changed total_size. 2 is the status that
    // IsDownTaskFinished asks for.
    if (st.task_status == 2) {
        st.peer_number = 0;
        copy_cut(st.finish_size, sizeof st.finish_size, st.total_size);
    }
    return 0;
}

}  // namespace

// False means that dir could not be opened, and visit is then not called. Entries come in
// readdir's order, and visit cannot end the loop, so callers that want to stop keep a flag of
// their own. The name points into the directory entry and must be copied to outlive the call.
bool for_each_entry(const std::string& dir,
                    const std::function<void(std::string_view, const std::string&)>& visit) {
    DIR* d = sys::opendir(dir);
    if (d == nullptr) return false;
    while (struct dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        visit(name, dir + "/" + std::string(name));
    }
    ::closedir(d);
    return true;
}

// Gives nullopt for a file that cannot be opened and an empty string for an empty one. The text
// has at most 256 characters and keeps its line end if that was read.
std::optional<std::string> first_line(const std::string& file) {
    FILE* in = sys::fopen(file, "r");
    if (in == nullptr) return std::nullopt;
    char line[257] = "";
    if (std::fgets(line, sizeof line, in) == nullptr) line[0] = '\0';
    std::fclose(in);
    return std::string(line);
}

bool is_running(std::string_view name) {
    bool found = false;
    for_each_entry(std::string(kRegistry), [&](std::string_view, const std::string& entry) {
        // The whole line must equal the name, so a line end in the entry would prevent a match.
        // Once found, no further entry is opened.
        found = found || first_line(entry) == std::string(name);
    });
    return found;
}

int read_status(down_task_status& st, std::string_view name) {
    st = down_task_status{};
    std::string hex = hex_name(name);
    if (read_status_file(st, status_to_read(hex)) != 0) return -1;
    // Statuses 4 to 7 stand only while a registry entry holds the name: a stored 5 without one is
    // reported as 0. The file itself is not changed.
    if (st.task_status >= 4 && st.task_status <= 7 && !is_running(name)) st.task_status = 0;
    return read_info_file(st, name);
}

// Rebuilds each task's hex name: a plain file in base carries it whole, one in a split directory
// only its rest, so file "cd" in directory "ab" gives "abcd". counted gets null for the directory
// itself and returns false to stop.
void walk_tasks(const std::function<bool(const std::string* hex)>& counted) {
    std::string base = base_dir();
    auto skipped = [](std::string_view name) {
        return name == "torrent" || name == "conf" || name.find(".status") != std::string_view::npos;
    };
    bool going = true;
    for_each_entry(base, [&](std::string_view name, const std::string& entry) {
        struct stat st {};
        if (!going || skipped(name) || sys::stat(entry, &st) != 0) return;
        std::string hex(name);
        if (!S_ISDIR(st.st_mode)) {
            going = counted(&hex);
            return;
        }
        // A split directory counts towards the limit and stands for no task itself.
        going = counted(nullptr);
        for_each_entry(entry, [&](std::string_view rest, const std::string&) {
            if (!going || rest.find(".status") != std::string_view::npos) return;
            std::string whole = hex + std::string(rest);
            going = counted(&whole);
        });
    });
}

}  // namespace fetchq

namespace {

using fetchq::guarded;

// Sorts the keys apart, then for each place swaps in the first record from there on that has the
// key. Keys 30, 10, 20 ascending: 10 is swapped to the front, giving 10, 30, 20, then 20 to the
// second place. Records with equal keys may change their order.
template <class Key>
void sort_list(down_task* head, Key key, bool descending) {
    std::vector<int> keys;
    for (down_task* t = head; t != nullptr; t = t->next) keys.push_back(static_cast<int>(key(*t)));
    if (descending) {
        std::sort(keys.begin(), keys.end(), std::greater<>());
    } else {
        std::sort(keys.begin(), keys.end());
    }
    // The records trade contents and keep their links, so the caller's head stays the head.
    down_task* at = head;
    // Only the first 100 places are put in order, as many as GetDownTaskList can return.
    for (size_t i = 0; i < keys.size() && i < 100 && at != nullptr; ++i, at = at->next) {
        for (down_task* t = at; t != nullptr; t = t->next) {
            if (static_cast<int>(key(*t)) != keys[i]) continue;
            // This swap takes the links along, so the next one puts them back and the chain stays
            // as it was.
            std::swap(*t, *at);
            std::swap(t->next, at->next);
            break;
        }
    }
}

template <class Key>
down_task* first_with(down_task* from, int value, Key key) {
    for (down_task* t = from; t != nullptr; t = t->next)
        if (static_cast<int>(key(*t)) == value) return t;
    return nullptr;
}

auto create_time_of = [](const down_task& t) { return t.create_time; };
auto finish_time_of = [](const down_task& t) { return t.finish_time; };
auto priority_of = [](const down_task& t) { return t.priority; };

}  // namespace

extern "C" {

int GetDownTaskStatus(down_task_status* st, const char* name) {
    if (st == nullptr || name == nullptr) return -1;
    return guarded(-1, [&] { return fetchq::read_status(*st, name); });
}

int IsDownTaskFinished(const char* name) {
    down_task_status st{};
    return GetDownTaskStatus(&st, name) == 0 && st.task_status == 2 ? 1 : 0;
}

int DOWN_ModTaskStatus(const char* name, int status) {
    if (name == nullptr || *name == '\0') return -1;
    return guarded(-1, [&] {
        return fetchq::under_change_lock([&] {
            std::string hex = fetchq::hex_name(name);
            std::string value = std::to_string(status);
            // The result is not used here: the return value tells only of the stored copy.
            fetchq::set_key("task_status", value, fetchq::status_file(fetchq::kRamStatusDir, hex));
            std::string share = fetchq::status_file(fetchq::base_dir(), hex);
            fetchq::make_split_dir(share);
            return fetchq::set_key("task_status", value, share);
        });
    });
}

// Both copies must go, since read_status falls back on the stored one when the RAM copy is
// missing. Files already absent do not change the result.
int DOWN_ModTaskStatusFile(const char* name) {
    if (name == nullptr || *name == '\0') return -1;
    return guarded(-1, [&] {
        return fetchq::under_change_lock([&] {
            std::string hex = fetchq::hex_name(name);
            sys::unlink(fetchq::status_file(fetchq::kRamStatusDir, hex));
            sys::unlink(fetchq::status_file(fetchq::base_dir(), hex));
            return 0;
        });
    });
}

int IsDownTaskDoing(const char* name) {
    if (name == nullptr) return 0;
    return guarded(0, [&] { return fetchq::is_running(name) ? 1 : 0; });
}

int NumofBTRunTasks(void) {
    return guarded(0, [] { return fetchq::registry_count("bt."); });
}

int NumofHTTPFTPRunTasks(void) {
    return guarded(0, [] { return fetchq::registry_count("task."); });
}

int MaxTasks(void) {
    return fetchq::kListLimit;
}

// Has no limit and reads no task, so the number can exceed the length of GetDownTaskList's list.
int NumOfDownTasks(void) {
    return guarded(0, [] {
        int count = 0;
        fetchq::walk_tasks([&](const std::string* hex) {
            count += hex != nullptr ? 1 : 0;
            return true;
        });
        return count;
    });
}

// Takes records from calloc, as GetDownTaskList makes them; a null head is an empty list.
void FreeDownTask(down_task* head) {
    while (head != nullptr) {
        down_task* next = head->next;
        std::free(head);
        head = next;
    }
}

// The caller frees the list with FreeDownTask. Running out of memory returns 0 with an empty list,
// not with a part of one.
int GetDownTaskList(down_task** head, int* count) {
    if (head == nullptr || count == nullptr) return -1;
    *head = nullptr;
    *count = 0;
    return guarded(0, [&] {
        down_task** tail = head;
        int entries = 0;
        bool out_of_memory = false;
        fetchq::walk_tasks([&](const std::string* hex) {
            // With 60 split directories of one file each, every task uses two entries, so the walk
            // stops after 50 tasks.
            if (++entries > fetchq::kListLimit) return false;
            if (hex == nullptr) return true;
            auto* task = static_cast<down_task*>(std::calloc(1, sizeof(down_task)));
            if (task == nullptr) {
                out_of_memory = true;
                return false;
            }
            std::string name(hex->size() / 2 + 1, '\0');
            HexStr2String(hex->c_str(), name.data());
            if (name[0] == '\0' || fetchq::read_task(*task, name.c_str()) != 0) {
                std::free(task);
                return true;
            }
            *tail = task;
            tail = &task->next;
            ++*count;
            return true;
        });
        if (out_of_memory) {
            FreeDownTask(*head);
            *head = nullptr;
            *count = 0;
        }
        SortTaskList(*head);
        return 0;
    });
}

void SortTaskList(down_task* head) {
    sort_list(head, create_time_of, false);
}
void SortTaskListByFinishTime(down_task* head) {
    sort_list(head, finish_time_of, true);
}
void SortTaskListByPriority(down_task* head) {
    sort_list(head, priority_of, true);
}

void SortCreateTime(int* values, int count) {
    if (values != nullptr && count > 0) std::sort(values, values + count);
}
void SortFinishTime(int* values, int count) {
    if (values != nullptr && count > 0) std::sort(values, values + count, std::greater<>());
}
void SortTaskPriority(int* values, int count) {
    SortFinishTime(values, count);
}

// Returns the first match at or after from, so with duplicate values the search must go on from
// the found record's next to reach the second.
down_task* GetItemFromTime(down_task* from, int value) {
    return first_with(from, value, create_time_of);
}
down_task* GetItemFromFinishTime(down_task* from, int value) {
    return first_with(from, value, finish_time_of);
}
down_task* GetItemFromPriority(down_task* from, int value) {
    return first_with(from, value, priority_of);
}

}  // extern "C"
