/*
 * Runs the status, list and sort calls of the library against a store_device. The status and list
 * tests put files at the paths the library reads, call a function and check the returned fields,
 * the files left behind and the time its clock says was slept. A status can come from a RAM copy,
 * a share copy, a torrent's information file and the run registry, and the first half pins down
 * which one wins. Lists from GetDownTaskList belong to the caller and go back through
 * FreeDownTask, while the sort tests link elements of a vector and must not free them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "libfetchq/fetchq.h"
#include "libfetchq/fetchq_testing.h"

using fetchq::testing::store_device;

namespace {

using fetchq::testing::kBase;

std::string ram_status(const std::string& name) {
    return fetchq::status_file("/var/tmp", fetchq::hex_name(name));
}
// Both copies share one hex name and differ only in their directory, so a test can give them
// different contents and see which was read.
std::string share_status(const std::string& name) {
    return fetchq::status_file(kBase, fetchq::hex_name(name));
}
// A status text of at least 61 bytes: a whole RAM copy.
std::string whole(const std::string& lines) {
    // The result line alone is 7 + 61 + 1 = 69 bytes, so the text passes the 61 byte mark whatever
    // lines come before it, even none.
    return lines + "result=" + std::string(61, 'r') + "\n";
}

// ---- reading a status ----------------------------------------------------------------------------

TEST(GetDownTaskStatus, ReadsTheWholeRamCopyAtOnce) {
    store_device dev;
    dev.put(ram_status("t"), whole("file_name=f.iso\ntotal_size=100\nfinish_size=50\nfinish_percent=50\n"
                                   "down_speed=7\nup_speed=8\ntask_status=3\npeer_number=4\nseeder_number=5\n"
                                   "tracker_server=http://tr\n"));
    // The share copy disagrees on purpose: a task_status of 3 below shows that the RAM copy was
    // used.
    dev.put(share_status("t"), "task_status=1\n");
    down_task_status st{};
    ASSERT_EQ(GetDownTaskStatus(&st, "t"), 0);
    EXPECT_STREQ(st.file_name, "f.iso");
    EXPECT_STREQ(st.total_size, "100");
    EXPECT_STREQ(st.finish_size, "50");
    EXPECT_STREQ(st.finish_percent, "50");
    EXPECT_STREQ(st.down_speed, "7");
    EXPECT_STREQ(st.up_speed, "8");
    EXPECT_EQ(std::string(st.result), std::string(61, 'r'));
    EXPECT_EQ(st.task_status, 3);
    EXPECT_EQ(st.peer_number, 4);
    EXPECT_EQ(st.seeder_number, 5);
    EXPECT_STREQ(st.tracker_server, "http://tr");
    // No time slept means the RAM copy was accepted at the first look.
    EXPECT_EQ(dev.clock.slept_us, 0u);
}

TEST(GetDownTaskStatus, AShortRamCopyIsLookedAtAgainThenTheShareCopyRead) {
    store_device dev;
    // Exactly 60 bytes, one below a whole copy: 14 for the status line with its line end, 45
    // fillers and a last line end. The 15 is the status line plus that last line end.
    dev.put(ram_status("t"), "task_status=3\n" + std::string(60 - 15, '#') + "\n");
    dev.put(share_status("t"), "task_status=1\n");
    down_task_status st{};
    ASSERT_EQ(GetDownTaskStatus(&st, "t"), 0);
    EXPECT_EQ(st.task_status, 1);
    // One pause of 2 s between the two looks at the RAM copy; the share copy is then read without
    // a further wait.
    EXPECT_EQ(dev.clock.slept_us, 2000000u);
}

struct RunningCase {
    const char* what;
    const char* entry;  // registry entry file, nullptr: none
    const char* first_line;
    int status;
};

// A status of 5 is reported only while a registry entry names the task, otherwise it reads as 0.
// The entry's first line is compared with its line end included, so "t\n" does not name the task
// "t".
const RunningCase kRunning[] = {
    {"no entry", nullptr, "", 0},
    {"entry names the task", "bt.42", "t", 5},
    {"line end makes another name", "bt.42", "t\n", 0},
    {"entry for another task", "task.7", "u", 0},
};

class RunningStates : public ::testing::TestWithParam<RunningCase> {};

TEST_P(RunningStates, CountOnlyWithARegistryEntry) {
    store_device dev;
    dev.put(ram_status("t"), whole("task_status=5\n"));
    if (GetParam().entry != nullptr)
        dev.put(std::string("/var/run/down/") + GetParam().entry, GetParam().first_line);
    down_task_status st{};
    ASSERT_EQ(GetDownTaskStatus(&st, "t"), 0);
    EXPECT_EQ(st.task_status, GetParam().status);
    EXPECT_EQ(IsDownTaskDoing("t"), GetParam().status == 5 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunningStates, ::testing::ValuesIn(kRunning), sys::testing::case_name());

TEST(GetDownTaskStatus, AFinishedTorrentTakesItsInformationFile) {
    store_device dev;
    // Both finish_size and peer_number here must be gone from the result: the size comes from the
    // information file and the peer count ends as 0.
    dev.put(share_status("x.torrent"), "task_status=2\nfinish_size=10\npeer_number=3\n");
    dev.put(kBase + "/torrent/x.torrent.info",
            "name:\tmovie\nsize:    0\nsize: 2048\nAnnounce: udp://t\nCreated On: today\n");
    down_task_status st{};
    ASSERT_EQ(GetDownTaskStatus(&st, "x.torrent"), 0);
    EXPECT_STREQ(st.file_name, "movie");
    // The blank after the colon stays part of the value, while the tab after "name:" does not. Of
    // the two size lines the 2048 is what remains, and it serves as both total and finished size.
    EXPECT_STREQ(st.total_size, " 2048");
    EXPECT_STREQ(st.finish_size, " 2048");
    EXPECT_STREQ(st.tracker_server, " udp://t");
    EXPECT_STREQ(st.created_on, " today");
    EXPECT_EQ(st.peer_number, 0);
    EXPECT_EQ(IsDownTaskFinished("x.torrent"), 1);
}

TEST(GetDownTaskStatus, AFinishedHttpTaskKeepsItsStatusFile) {
    store_device dev;
    // With the same status lines as the torrent case, only the kind of name differs, so the values
    // 10 and 3 must survive.
    dev.put(share_status("http://h/f"), "task_status=2\nfinish_size=10\npeer_number=3\n");
    down_task_status st{};
    ASSERT_EQ(GetDownTaskStatus(&st, "http://h/f"), 0);
    EXPECT_STREQ(st.finish_size, "10");
    EXPECT_EQ(st.peer_number, 3);
}

TEST(RunRegistry, CountsEachKindByItsPrefix) {
    store_device dev;
    EXPECT_EQ(NumofBTRunTasks(), 0);
    // "xbt.13" holds "bt." but does not begin with it, and "task" lacks the dot, so neither
    // counts: two bt. entries and one task. entry remain.
    for (const char* entry : {"bt.10", "bt.11", "task.12", "xbt.13", "task"})
        dev.put(std::string("/var/run/down/") + entry, "n");
    EXPECT_EQ(NumofBTRunTasks(), 2);
    EXPECT_EQ(NumofHTTPFTPRunTasks(), 1);
}

// ---- changing a status ----------------------------------------------------------------------------

TEST(DOWN_ModTaskStatus, WritesBothCopiesAndRemovesThem) {
    store_device dev;
    // The RAM copy is written only when its directory is there, so the test makes it first.
    sys::mkdir_p("/var/tmp");
    ASSERT_EQ(DOWN_ModTaskStatus("t", 1), 0);
    EXPECT_EQ(dev.file(ram_status("t")), "task_status=1\n");
    EXPECT_EQ(dev.file(share_status("t")), "task_status=1\n");
    ASSERT_EQ(DOWN_ModTaskStatusFile("t"), 0);
    EXPECT_FALSE(dev.exists(ram_status("t")));
    EXPECT_FALSE(dev.exists(share_status("t")));
    EXPECT_FALSE(dev.exists("/tmp/download.lck"));
}

TEST(DOWN_ModTaskStatus, ALongNameWritesTheShareCopyWithoutTheRamDirectory) {
    store_device dev;
    // 125 bytes give 250 hex digits, past the 249 where status files split. The RAM copy would
    // need a directory of its own below /var/tmp, which is not made for it, while the share copy
    // gets one.
    std::string name(125, 'n');
    sys::mkdir_p("/var/tmp");
    ASSERT_EQ(DOWN_ModTaskStatus(name.c_str(), 2), 0);
    EXPECT_FALSE(dev.exists(ram_status(name)));
    EXPECT_EQ(dev.file(share_status(name)), "task_status=2\n");
}

TEST(DOWN_ModTaskStatus, GoesOnAfterTheWaitAndRemovesAHeldLock) {
    store_device dev;
    dev.put("/tmp/download.lck", "");
    ASSERT_EQ(DOWN_ModTaskStatus("t", 3), 0);
    EXPECT_EQ(dev.file(share_status("t")), "task_status=3\n");
    EXPECT_FALSE(dev.exists("/tmp/download.lck"));
    // 60 tries have 59 pauses between them, since none follows the last try: 118 s in all.
    EXPECT_EQ(dev.clock.slept_us, 59 * 2000000ull);
}

// ---- lists ----------------------------------------------------------------------------------------

void put_task(const store_device& dev, const std::string& name, unsigned create_time) {
    dev.put(store_device::task_path(name), "owner=o\ncreate_time=" + std::to_string(create_time) + "\n");
}

TEST(GetDownTaskList, GivesTheFirstHundredOldestFirst) {
    store_device dev;
    // Later names get smaller times, from 5000 down to 4851, so the order of creation in this loop
    // is the reverse of the expected list order.
    for (unsigned i = 0; i < 150; ++i) put_task(dev, "task" + std::to_string(i), 5000 - i);
    down_task* head = nullptr;
    int count = -1;
    ASSERT_EQ(GetDownTaskList(&head, &count), 0);
    EXPECT_EQ(count, 100);
    int listed = 0;
    for (down_task* t = head; t != nullptr; t = t->next, ++listed) {
        if (t->next != nullptr) {
            EXPECT_LE(t->create_time, t->next->create_time);
        }
    }
    EXPECT_EQ(listed, 100);
    FreeDownTask(head);
    // The limit of 100 applies to the list only; the count still sees every task.
    EXPECT_EQ(NumOfDownTasks(), 150);
}

TEST(GetDownTaskList, ASplitDirectoryStandsForItsTasksOnly) {
    store_device dev;
    // 128 bytes make 256 hex digits and the next name 258, so both are split. Their first 243
    // digits agree, which puts the two tasks in one directory, as the entries of 13 and 15 digits.
    put_task(dev, std::string(128, 'a'), 2);
    put_task(dev, std::string(128, 'a') + "b", 1);
    put_task(dev, "plain", 3);
    dev.put(kBase + "/torrent/x.torrent", "t");
    dev.put(kBase + "/conf/dht.dat", "d");
    dev.put(share_status("plain"), "task_status=2\n");
    down_task* head = nullptr;
    int count = 0;
    ASSERT_EQ(GetDownTaskList(&head, &count), 0);
    // The torrent, conf and status entries add nothing, and the split directory adds its two tasks
    // but not itself.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::string(head->task_name), std::string(128, 'a') + "b");
    EXPECT_EQ(std::string(head->next->task_name), std::string(128, 'a'));
    EXPECT_STREQ(head->next->next->task_name, "plain");
    FreeDownTask(head);
    EXPECT_EQ(NumOfDownTasks(), 3);
}

TEST(GetDownTaskList, NoStoreIsAnEmptyList) {
    store_device dev;
    sys::testing::scoped_root elsewhere;
    // A pointer that is not null, never followed, shows that the call itself sets the head to null
    // for an empty list.
    down_task* head = reinterpret_cast<down_task*>(1);
    int count = -1;
    EXPECT_EQ(GetDownTaskList(&head, &count), 0);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(NumOfDownTasks(), 0);
}

struct SortCase {
    const char* what;
    std::function<void(down_task*)> sort;
    // Gives a reference, so that the test can both set and read the key a sort works on.
    std::function<int&(down_task&)> key;
    std::vector<int> before;
    std::vector<int> after;
};

int& priority(down_task& t) {
    return t.priority;
}
// The field is unsigned, and seeing it as int lets one table serve all keys. A -1 stored this way
// is 4294967295 unsigned, so its place before 1 shows a signed comparison.
int& create_time(down_task& t) {
    return reinterpret_cast<int&>(t.create_time);
}
int& finish_time(down_task& t) {
    return reinterpret_cast<int&>(t.finish_time);
}

const SortCase kSorts[] = {
    {"priority highest first", SortTaskListByPriority, priority, {1, 3, 2}, {3, 2, 1}},
    {"created oldest first", SortTaskList, create_time, {30, 10, 20, 10}, {10, 10, 20, 30}},
    {"finished latest first", SortTaskListByFinishTime, finish_time, {5, 9, 0}, {9, 5, 0}},
    {"keys as signed numbers", SortTaskList, create_time, {-1, 1}, {-1, 1}},
    {"one task", SortTaskListByPriority, priority, {4}, {4}},
};

class ListSort : public ::testing::TestWithParam<SortCase> {};

TEST_P(ListSort, TradesContentsAndKeepsTheLinks) {
    const SortCase& c = GetParam();
    // Sized once and never grown, because the next pointers set below point into it.
    std::vector<down_task> tasks(c.before.size());
    for (size_t i = 0; i < tasks.size(); ++i) {
        c.key(tasks[i]) = c.before[i];
        tasks[i].seed_hour = static_cast<int>(i);  // travels with its key
        tasks[i].next = i + 1 < tasks.size() ? &tasks[i + 1] : nullptr;
    }
    // The sort gets only the first node and returns nothing, so that node must still head the list
    // afterwards: contents move, links stay.
    c.sort(&tasks[0]);
    std::vector<int> keys;
    for (down_task* t = &tasks[0]; t != nullptr; t = t->next) {
        keys.push_back(c.key(*t));
        // seed_hour holds the original index, so a sort that moved only the keys would fail here.
        // For {30, 10, 20, 10} the last node must carry index 0 with key 30.
        EXPECT_EQ(c.before[static_cast<size_t>(t->seed_hour)], c.key(*t));
    }
    EXPECT_EQ(keys, c.after);
    EXPECT_EQ(GetItemFromPriority(&tasks[0], 12345), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListSort, ::testing::ValuesIn(kSorts), sys::testing::case_name());

TEST(ListItems, AreFoundFromTheGivenTaskOn) {
    std::vector<down_task> tasks(3);
    int values[] = {7, 8, 7};
    for (size_t i = 0; i < 3; ++i) {
        tasks[i].priority = values[i];
        tasks[i].create_time = static_cast<uint32_t>(values[i]);
        tasks[i].finish_time = static_cast<uint32_t>(values[i]);
        tasks[i].next = i + 1 < 3 ? &tasks[i + 1] : nullptr;
    }
    EXPECT_EQ(GetItemFromPriority(&tasks[0], 7), &tasks[0]);
    // The search starts at the second task, so the 7 in the first is passed over and the third is
    // found.
    EXPECT_EQ(GetItemFromTime(&tasks[1], 7), &tasks[2]);
    EXPECT_EQ(GetItemFromFinishTime(&tasks[0], 8), &tasks[1]);
    EXPECT_EQ(GetItemFromTime(&tasks[0], 9), nullptr);
    int numbers[] = {2, -1, 5};
    SortCreateTime(numbers, 3);
    EXPECT_EQ(std::vector<int>(numbers, numbers + 3), (std::vector<int>{-1, 2, 5}));
    // Starts from the ascending array the previous call left and turns it to highest first.
    SortTaskPriority(numbers, 3);
    EXPECT_EQ(std::vector<int>(numbers, numbers + 3), (std::vector<int>{5, 2, -1}));
}

}  // namespace
