/* The lab's outside download manager: one call of the download library per run, its result printed.
 *
 *   downmgr setup                                  create_download_dir
 *   downmgr add NAME SHARE FOLDER [ACCOUNT PASSWORD]   AddDownTask of an HTTP task (login with both)
 *   downmgr run NAME                               RunTask of the stored task
 *   downmgr status NAME                            GetDownTaskStatus, IsDownTaskDoing
 *   downmgr list                                   GetDownTaskList
 *   downmgr stop NAME | del NAME                   StopTask, DelDownTask
 *   downmgr torrent ADDRESS                        DownTorrentFile
 *
 * It includes the library's public header only and links the installed shared library. */
#include <stdio.h>
#include <string.h>

#include "libfetchq/fetchq.h"

#define COPY(field, text) snprintf((field), sizeof(field), "%s", (text))

static int add(int argc, char** argv) {
    down_task task;
    int rc;
    memset(&task, 0, sizeof task);
    COPY(task.task_name, argv[2]);
    COPY(task.share_name, argv[3]);
    COPY(task.subdirectory, argv[4]);
    COPY(task.owner, "admin");
    task.priority = 1;
    if (argc == 7) {
        COPY(task.auth_enable, "yes");
        COPY(task.account, argv[5]);
        COPY(task.password, argv[6]);
    }
    rc = AddDownTask(&task);
    printf("add %d\n", rc);
    return 0;
}

static int run(const char* name) {
    down_task task;
    memset(&task, 0, sizeof task);
    if (GetDownTaskInfo(&task, name) != 0) {
        puts("run no task");
        return 1;
    }
    printf("run %d\n", RunTask(&task, 51413));
    return 0;
}

static int status(const char* name) {
    down_task_status st;
    int rc = GetDownTaskStatus(&st, name);
    printf(
        "status %d task_status=%d finish_size=%s total_size=%s finish_percent=%s file_name=%s running=%d\n",
        rc, st.task_status, st.finish_size, st.total_size, st.finish_percent, st.file_name,
        IsDownTaskDoing(name));
    return 0;
}

static int list(void) {
    down_task* head = NULL;
    down_task* t;
    int count = 0;
    GetDownTaskList(&head, &count);
    printf("list %d\n", count);
    for (t = head; t != NULL; t = t->next)
        printf("task %s share=%s folder=%s\n", t->task_name, t->share_name, t->subdirectory);
    FreeDownTask(head);
    return 0;
}

static int torrent(const char* address) {
    down_task task;
    char name[255] = "";
    int rc;
    memset(&task, 0, sizeof task);
    COPY(task.task_name, address);
    task.proto = 1;
    rc = DownTorrentFile(&task, name);
    printf("torrent %d %s\n", rc, name);
    return 0;
}

int main(int argc, char** argv) {
    const char* what = argc > 1 ? argv[1] : "";
    if (strcmp(what, "setup") == 0 && argc == 2) {
        create_download_dir();
        return 0;
    }
    if (strcmp(what, "add") == 0 && (argc == 5 || argc == 7)) return add(argc, argv);
    if (strcmp(what, "run") == 0 && argc == 3) return run(argv[2]);
    if (strcmp(what, "status") == 0 && argc == 3) return status(argv[2]);
    if (strcmp(what, "list") == 0 && argc == 2) return list();
    if (strcmp(what, "stop") == 0 && argc == 3) return printf("stop %d\n", StopTask(argv[2])) < 0;
    if (strcmp(what, "del") == 0 && argc == 3) return printf("del %d\n", DelDownTask(argv[2])) < 0;
    if (strcmp(what, "torrent") == 0 && argc == 3) return torrent(argv[2]);
    fputs(
        "usage: downmgr setup | add NAME SHARE FOLDER [ACCOUNT PASSWORD] | run NAME | status NAME | list |"
        " stop NAME | del NAME | torrent ADDRESS\n",
        stderr);
    return 2;
}
