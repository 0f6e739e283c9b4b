/* The library as a C program sees it: only the public header, compiled as C and linked with the
 * shared library. The records keep their layout (field order and widths), so that an outside program
 * built against an earlier header reads the same bytes; every operation links by its name. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "libfetchq/fetchq.h"

/* Raised by both expect helpers and turned into the exit status by main. */
static int failures = 0;

/* Counts a mismatch and returns instead of stopping, so one run reports every field that moved. */
static void expect(size_t actual, size_t expected, const char* what) {
    if (actual == expected) return;
    printf("%s: %zu, expected %zu\n", what, actual, expected);
    ++failures;
}

/* Compares contents up to the terminating zero, so both arguments must be terminated strings. */
static void expect_text(const char* actual, const char* expected, const char* what) {
    if (strcmp(actual, expected) == 0) return;
    printf("%s: \"%s\", expected \"%s\"\n", what, actual, expected);
    ++failures;
}

/* The label is built from the macro's own arguments: OFFSET(down_task, proto, 260) reports as
   "down_task.proto". */
#define OFFSET(type, field, expected) expect(offsetof(type, field), expected, #type "." #field)

/* The expected offsets follow from the field widths. owner takes 257 bytes, so proto is aligned up
   to 260. The texts from task_name on are packed without gaps, 268 + 257 = 525 for share_name, up
   to start_time, which ends at 811 + 33 = 844, already a multiple of 4. */
static void down_task_layout(void) {
    const size_t pointer = sizeof(void*);
    OFFSET(down_task, owner, 0);
    OFFSET(down_task, proto, 260);
    OFFSET(down_task, priority, 264);
    OFFSET(down_task, task_name, 268);
    OFFSET(down_task, share_name, 525);
    OFFSET(down_task, subdirectory, 547);
    OFFSET(down_task, auth_enable, 676);
    OFFSET(down_task, account, 681);
    OFFSET(down_task, password, 746);
    OFFSET(down_task, start_time, 811);
    OFFSET(down_task, start_port, 844);
    OFFSET(down_task, end_port, 848);
    OFFSET(down_task, upload_speed, 852);
    OFFSET(down_task, down_speed, 856);
    OFFSET(down_task, seed_hour, 860);
    OFFSET(down_task, task_start, 864);
    OFFSET(down_task, create_time, 868);
    OFFSET(down_task, finish_time, 872);
    /* finish_time ends at 876. A 4-byte pointer fits there, while an 8-byte one is aligned up to
       880, which makes the record 888 bytes instead of 880. */
    OFFSET(down_task, next, pointer == 8 ? 880 : 876);
    expect(sizeof(down_task), pointer == 8 ? 888 : 880, "sizeof down_task");
}

/* The texts are packed up to created_on, which ends at 769 + 65 = 834; two bytes of padding bring
   peer_number to 836. The record holds no pointer, so the same numbers serve 32-bit and 64-bit
   builds. */
static void down_task_status_layout(void) {
    OFFSET(down_task_status, file_name, 0);
    OFFSET(down_task_status, total_size, 257);
    OFFSET(down_task_status, finish_size, 290);
    OFFSET(down_task_status, finish_percent, 323);
    OFFSET(down_task_status, result, 333);
    OFFSET(down_task_status, down_speed, 462);
    OFFSET(down_task_status, up_speed, 487);
    OFFSET(down_task_status, tracker_server, 512);
    OFFSET(down_task_status, created_on, 769);
    OFFSET(down_task_status, peer_number, 836);
    OFFSET(down_task_status, seeder_number, 840);
    OFFSET(down_task_status, task_status, 844);
    expect(sizeof(down_task_status), 848, "sizeof down_task_status");
}

/* Thirteen 4-byte numbers make 52 bytes, and a field's offset is four times its position: stop_min
   is the twelfth, so 11 * 4 = 44. A field added or removed shows up in the total. */
static void down_info_layout(void) {
    OFFSET(down_info, down_enable, 0);
    OFFSET(down_info, threads, 8);
    OFFSET(down_info, stop_min, 44);
    OFFSET(down_info, max_bps, 48);
    expect(sizeof(down_info), 52, "sizeof down_info");
}

/* Pure operations run for real: a name goes through its hex form and back. */
static void hex_round_trip(void) {
    /* Three characters need 2 * 3 + 1 = 7 bytes as hex and 4 bytes as text, so both buffers have
       room to spare. */
    char hex[16];
    char text[8];
    /* "~" is 0x7E, whose digit E also checks that the hex letters come out in upper case. */
    String2HexStr("AB~", hex);
    expect_text(hex, "41427E", "String2HexStr");
    HexStr2String(hex, text);
    expect_text(text, "AB~", "HexStr2String");
    /* The cast fits expect's parameter; a negative result would turn into a huge number and be
       reported as a mismatch. */
    expect((size_t)MaxTasks(), 100, "MaxTasks");
    expect((size_t)GetCodePage(), 437, "GetCodePage");
}

/* Every operation of the interface, so that a name the library stops exporting fails the link. */
typedef void (*operation)(void);
/* Functions of differing signatures share one table through the cast. The entries are only
   compared with NULL; calling one through this type would be undefined behaviour. Taking the
   address is what makes the linker look for the name, so a new operation of the header needs its
   own entry here. */
static const operation kOperations[] = {
    (operation)SYSTEM,
    (operation)myPipe,
    (operation)FirstAvaibleVolume,
    (operation)String2HexStr,
    (operation)HexStr2String,
    (operation)BT_SetStr,
    (operation)Set_task_start_flag,
    (operation)RecordStartFinTime,
    (operation)DOWN_ModTaskPriority,
    (operation)GetDownTaskInfo,
    (operation)IsDownTaskExist,
    (operation)down_debug,
    (operation)AddDownTask,
    (operation)CheckDownTask,
    (operation)StripPathSpace,
    (operation)check_exist_file,
    (operation)CheckHDDSpace,
    (operation)ReadFileSizeofTorrent,
    (operation)ReadFileNameofTorrent,
    (operation)ReadLargestFileSizeofTorrent,
    (operation)DelDownTaskCache,
    (operation)DelDownTask,
    (operation)DelDownTaskTorrentCache,
    (operation)remove_download_cache,
    (operation)remove_download_all_cache,
    (operation)remove_resume_cache,
    (operation)reAddDownTask,
    (operation)DelAllFinishedTask,
    (operation)check_download_dir,
    (operation)create_download_dir,
    (operation)GetCodePage,
    (operation)CheckDownManagerEnabled,
    (operation)ReadDownInfo,
    (operation)PRO_2sect,
    (operation)PRO_GetStr,
    (operation)PRO_GetInt,
    (operation)PRO_GetMsgByIndex,
    (operation)CopyFile,
    (operation)gen_download_file,
    (operation)DownTorrentFile,
    (operation)MaxRunTasks,
    (operation)RunTask,
    (operation)StopTask,
    (operation)StopAllTasks,
    (operation)CheckStopTask,
    (operation)CheckPath,
    (operation)GetManagerPid,
    (operation)NotifyManager,
    (operation)GetDevFromPath,
    (operation)get_free_blocks,
    (operation)get_free_size,
    (operation)GetHDDFreeSize,
    (operation)IsFATFilesystem,
    (operation)GetDownTaskStatus,
    (operation)IsDownTaskFinished,
    (operation)DOWN_ModTaskStatus,
    (operation)DOWN_ModTaskStatusFile,
    (operation)IsDownTaskDoing,
    (operation)NumofBTRunTasks,
    (operation)NumofHTTPFTPRunTasks,
    (operation)GetDownTaskList,
    (operation)FreeDownTask,
    (operation)MaxTasks,
    (operation)NumOfDownTasks,
    (operation)SortTaskList,
    (operation)SortTaskListByFinishTime,
    (operation)SortTaskListByPriority,
    (operation)SortCreateTime,
    (operation)SortFinishTime,
    (operation)SortTaskPriority,
    (operation)GetItemFromTime,
    (operation)GetItemFromFinishTime,
    (operation)GetItemFromPriority,
};

/* Most of this check happens before the program runs, when the linker resolves the table. The loop
   uses the table, and it takes its length from the array, so new entries need no change here. */
static void every_operation_links(void) {
    size_t i;
    /* No index can equal (size_t)-1, so reaching expect always counts a failure, and the number
       printed as actual is the entry's position in the table. */
    for (i = 0; i < sizeof kOperations / sizeof kOperations[0]; ++i)
        if (kOperations[i] == NULL) expect(i, (size_t)-1, "operation without an address");
}

/* Runs each check whatever the earlier ones found, and exits with 1 if any mismatch was counted.
   The layout checks read only compile-time numbers; the round trip is the part that calls into the
   library. */
int main(void) {
    every_operation_links();
    down_task_layout();
    down_task_status_layout();
    down_info_layout();
    hex_round_trip();
    /* The closing line appears only on full success; otherwise the output is the mismatch lines
       alone. */
    if (failures == 0) puts("layouts and names as published");
    return failures == 0 ? 0 : 1;
}
