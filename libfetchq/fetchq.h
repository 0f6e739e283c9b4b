/* Download-task library: the download manager's tasks kept as files on the USB volume.
 *
 * C interface for the outside download manager and the web interface. Every text a call hands back
 * (FirstAvaibleVolume) belongs to the library; task lists belong to the caller (FreeDownTask). */
#pragma once

#include <stdint.h>
#include <stdio.h>

#define FETCHQ_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---- records ------------------------------------------------------------------------------------- */

/* One task as read from its task file; lists are linked through next. */
typedef struct down_task {
    char owner[257];
    int proto;    /* 0 HTTP or FTP, 1 BitTorrent */
    int priority; /* larger first when sorted by priority */
    char task_name[257];
    char share_name[22];    /* the share below /tmp/mnt/shares receiving the download */
    char subdirectory[129]; /* empty, or beginning with "/" */
    char auth_enable[5];    /* "yes": the fetch logs in with account and password */
    char account[65];
    char password[65];
    char start_time[33]; /* "%Y/%m/%d %T" of the first start; empty until then */
    int start_port;
    int end_port;
    int upload_speed;
    int down_speed;
    int seed_hour;
    int task_start; /* 1 to run, 2 added although the space looked too small */
    uint32_t create_time;
    uint32_t finish_time;
    struct down_task* next;
} down_task;

/* The progress of one task, from its status file and its torrent information file. */
typedef struct down_task_status {
    char file_name[257];
    char total_size[33];
    char finish_size[33];
    char finish_percent[10];
    char result[129];
    char down_speed[25];
    char up_speed[25];
    char tracker_server[257];
    char created_on[65];
    int peer_number;
    int seeder_number;
    int task_status; /* 0 none, 1 stopped, 2 finished, 3 ended unfinished, 4-7 running */
} down_task_status;

/* The [download] section of the download manager's settings file. */
typedef struct down_info {
    int down_enable;
    int ftp_mode;
    int threads;
    int max_task;
    int max_run;
    int max_http_run;
    int down_schl;
    int down_day;
    int start_hour;
    int start_min;
    int stop_hour;
    int stop_min;
    unsigned int max_bps;
} down_info;

/* ---- shell runner and pipe reader ---------------------------------------------------------------- */

/* Formats the command into 1024 bytes and runs it with /bin/sh; always 0. A command that does not fit
 * is not run. */
FETCHQ_API int SYSTEM(const char* format, ...) __attribute__((format(printf, 1, 2)));
/* The command's whole standard output as one heap string in *out, freed by the caller; 0, or -1 when
 * the command cannot be started or memory runs out. */
FETCHQ_API int myPipe(const char* command, char** out);

/* ---- the task store ------------------------------------------------------------------------------ */

/* The store's volume: the first character of kx_save_path, else sd_share_dir, else "U". The text is
 * the library's and the next call overwrites it. */
FETCHQ_API char* FirstAvaibleVolume(void);
/* Every byte of text as two upper-case hex digits; out holds twice the length plus one. 0. */
FETCHQ_API int String2HexStr(const char* text, char* out);
/* Reverses String2HexStr; an odd last digit is ignored and zero bytes are dropped. 0. */
FETCHQ_API int HexStr2String(const char* hex, char* out);
/* Sets key=value on every line of the key in the key=value file at path (made when missing), blank
 * lines dropped. 0; -1 no key or value; -2 no temporary file; -3 file unreadable; -4 temporary file
 * unwritable, or a key or value holding a line end (nothing written); -8 a line could not be
 * written; -7 the file could not be rewritten. */
FETCHQ_API int BT_SetStr(const char* key, const char* value, const char* path);
/* Sets task_start in the task file (made when missing); no lock. 0; -4 for a value holding a line
 * end; -1 without a name. */
FETCHQ_API int Set_task_start_flag(const char* name, const char* value);
/* flag 0: sets start_time to the local time now; no lock. 0; -1 without a name. */
FETCHQ_API int RecordStartFinTime(const char* name, int flag);
/* Sets priority under the store's lock, or without it after about two minutes. BT_SetStr's code. */
FETCHQ_API int DOWN_ModTaskPriority(const char* name, int priority);
/* Fills the task (cleared by the caller) from its task file. 0; -1 no name or no readable file. */
FETCHQ_API int GetDownTaskInfo(down_task* task, const char* name);
/* 1 when the task's file can be read, else 0. */
FETCHQ_API int IsDownTaskExist(const char* name);
/* ---- adding tasks -------------------------------------------------------------------------------- */

/* Adds the task under the store's lock: trailing "/" cut from task_name and subdirectory, the request
 * checked, the share's space, then per protocol (BitTorrent: the torrent parsed, task_name becomes its
 * name followed by ".torrent"). 0; -1 no lock or no task file; -2 the task exists; -4 a bad request;
 * -5 no torrent name; -6 a file over 4 GiB on vfat; -7 too little space (a torrent is added with
 * task_start 2); -8 the download exists (kx_exist_file names it); -9 the torrent failed its check. */
FETCHQ_API int AddDownTask(down_task* task);
/* 0; -1 for an empty task_name; -4 for a subdirectory not starting with "/" or climbing with "..", a
 * share_name holding "/" or being "." or "..", or a text holding a line end. */
FETCHQ_API int CheckDownTask(down_task* task);
/* Cuts trailing "/" characters, keeping the first character. */
FETCHQ_API void StripPathSpace(char* text);
/* -8 when the download dir holds the name (for HTTP and FTP the address's last part, written into
 * name), with kx_exist_file set to its path; else 0 with kx_exist_file cleared. */
FETCHQ_API int check_exist_file(down_task* task, char* name);
/* 0 when the torrent fits; -7 free space below its size plus 1 MiB; -6 a file over 4 GiB on vfat. */
FETCHQ_API int CheckHDDSpace(const char* name, const char* share);
/* Readers of a torrent information file: total size, name (257 bytes), largest file. */
FETCHQ_API int ReadFileSizeofTorrent(const char* file, unsigned long long* size);
FETCHQ_API int ReadFileNameofTorrent(const char* file, char* name);
FETCHQ_API int ReadLargestFileSizeofTorrent(const char* file, unsigned long long* size);

/* Fetches the torrent at the task's address (proto 1; other tasks: 0, nothing done) into the store's
 * torrent folder with the fetch tool and puts its file name (at least 255 bytes) into name; a name of
 * 128 characters or more is replaced by a unique one of six characters and ".torrent". 0; -1 when the
 * fetch fails or the result is not a torrent (a name that is not one file of the folder removes
 * nothing). */
FETCHQ_API int DownTorrentFile(down_task* task, char* name);

/* ---- running tasks ------------------------------------------------------------------------------- */

/* kx_down_task_num: the most tasks that may run at once. */
FETCHQ_API int MaxRunTasks(void);
/* Starts the task's download program detached (no shell: every value reaches it as one argument)
 * when fewer than MaxRunTasks run, then waits about a minute for it to show up. 1 when it was seen
 * running or ended; 0 at the limit, for a task that CheckDownTask refuses (nothing started), or when
 * it did not show up. Leaves SIGCHLD ignored in the calling process. */
FETCHQ_API int RunTask(down_task* task, int port);
/* Stops the task's download program (SIGTERM, 5 s) and, once it is gone, marks the task stopped. 0. */
FETCHQ_API int StopTask(const char* name);
/* Interrupts every registered download program and waits for the registry to empty. 0. */
FETCHQ_API int StopAllTasks(void);
/* The lock-file handshake with the BitTorrent client of a task on a FAT volume. 0; -1 when the client
 * did not answer. */
FETCHQ_API int CheckStopTask(const char* name);
/* Makes every missing folder of path below base, mode 0777, the whole path owned by the share's users.
 * 0; -1 when a folder cannot be made. */
FETCHQ_API int CheckPath(const char* base, const char* path);
/* The download manager's process number from its pid file; -1 without one. */
FETCHQ_API int GetManagerPid(void);
/* SIGHUP to the download manager: 0 or -1; without a pid above 0, that number and nothing sent. */
FETCHQ_API int NotifyManager(void);

/* ---- deleting and re-adding tasks ---------------------------------------------------------------- */

/* Deletes the task under the store's lock: task file, partial download, status copies, and for a
 * torrent its resume entry and, with keep_torrent 0, its torrent copy. 0; -1 no task or no lock. */
FETCHQ_API int DelDownTaskCache(const char* name, int keep_torrent);
FETCHQ_API int DelDownTask(const char* name); /* keep_torrent 0 */
/* proto 1: removes base/torrent/<name> and its information file. 0. */
FETCHQ_API int DelDownTaskTorrentCache(const char* name, int proto);
/* Removals in the download folder. A name that is empty, "." or ".." or holds "/" removes nothing;
 * a link is removed, never what it points at. */
FETCHQ_API void remove_download_cache(down_task_status* status, down_task* task);
FETCHQ_API void remove_download_all_cache(down_task_status* status, down_task* task);
FETCHQ_API void remove_resume_cache(down_task_status* status);
/* Deletes the task keeping its torrent and writes it anew from the kx_readd_ values. 0; -1 for no
 * lock, a task file that cannot be written, or values CheckDownTask refuses (nothing deleted). */
FETCHQ_API int reAddDownTask(const char* name);
/* Deletes every finished task, 1 s apart. 0; -1 when there is no task. */
FETCHQ_API int DelAllFinishedTask(void);

/* ---- the store's directories and the settings files ---------------------------------------------- */

/* 0 when the store's volume is mounted; otherwise sets sd_share_dir to "U" (that write's result). */
FETCHQ_API int check_download_dir(void);
/* Makes the base directory, torrent/ and conf/, and seeds conf/ for the BitTorrent client. */
FETCHQ_API void create_download_dir(void);
FETCHQ_API int GetCodePage(void);             /* 437 */
FETCHQ_API int CheckDownManagerEnabled(void); /* 1 */
/* [download] of /mnt/shares/U/quorveldownload.conf, with defaults. 0; -1 without the file. */
FETCHQ_API int ReadDownInfo(down_info* info);
/* Sectioned key=value files read through the caller's open file. */
FETCHQ_API int PRO_2sect(char* section, FILE* file);
FETCHQ_API int PRO_GetStr(char* section, const char* key, char* value, int size, FILE* file);
FETCHQ_API int PRO_GetInt(char* section, const char* key, int* number, FILE* file);
/* Up to count texts from the key <index> on (file NULL: /share/message.txt); how many, or -1. */
FETCHQ_API int PRO_GetMsgByIndex(char* section, int index, int count, char (*texts)[128], const char* file);
/* Copies a text file line by line. 0; -1 for a null path, a file that cannot be opened or a copy that
   could not be written whole. */
FETCHQ_API int CopyFile(const char* from, const char* to);
/* The task file's path (769 bytes) and hex name (513 bytes) of a name, its split directory made. */
FETCHQ_API int gen_download_file(const char* name, char* path, char* hex);

/* ---- volumes ------------------------------------------------------------------------------------- */

/* The device of the first /proc/mounts line holding the path. 0; -1 when none does. */
FETCHQ_API int GetDevFromPath(const char* path, char* device);
/* Free 1 KiB blocks of the device from df's line for exactly that device; 0 when unknown. */
FETCHQ_API unsigned long long get_free_blocks(const char* device);
FETCHQ_API unsigned long long get_free_size(const char* device); /* bytes */
/* Free bytes of the device mounted at /tmp/mnt/shares/<share>; 0 when unknown. */
FETCHQ_API unsigned long long GetHDDFreeSize(const char* share);
/* 1 when the path (// and one trailing / forgiven) is a vfat device or mount point, else 0. */
FETCHQ_API int IsFATFilesystem(const char* path);

/* ---- task status, run registry and task lists ------------------------------------------------------ */

/* Fills the record (cleared first) from the task's status file, the RAM copy unless it is missing or
 * stays shorter than 61 bytes for 2 s, and from its torrent information file. Running states (4-7)
 * count only while a run registry entry names the task. 0; -1 when a file exists but cannot be read. */
FETCHQ_API int GetDownTaskStatus(down_task_status* status, const char* name);
/* 1 when the task's status is 2 (finished), else 0. */
FETCHQ_API int IsDownTaskFinished(const char* name);
/* Sets task_status in the RAM copy, then in the share copy of the status file, under the store's lock
 * or without it after about two minutes; the code of the share copy's write. */
FETCHQ_API int DOWN_ModTaskStatus(const char* name, int status);
/* Removes both status copies under the same lock rule. 0. */
FETCHQ_API int DOWN_ModTaskStatusFile(const char* name);
/* 1 when the first line of a run registry entry is exactly the name, else 0. */
FETCHQ_API int IsDownTaskDoing(const char* name);
FETCHQ_API int NumofBTRunTasks(void);      /* registry entries bt.<pid> */
FETCHQ_API int NumofHTTPFTPRunTasks(void); /* registry entries task.<pid> */
/* The first MaxTasks() entries of the store as a list sorted by create_time, and its length; the
 * caller frees it with FreeDownTask. A split directory counts as an entry of its own. 0. */
FETCHQ_API int GetDownTaskList(down_task** head, int* count);
FETCHQ_API void FreeDownTask(down_task* head);
FETCHQ_API int MaxTasks(void); /* 100 */
/* The number of task files of the store. */
FETCHQ_API int NumOfDownTasks(void);
/* Order a list in place (records trade contents, links stay): oldest first, latest finished first,
 * highest priority first. */
FETCHQ_API void SortTaskList(down_task* head);
FETCHQ_API void SortTaskListByFinishTime(down_task* head);
FETCHQ_API void SortTaskListByPriority(down_task* head);
FETCHQ_API void SortCreateTime(int* values, int count);   /* ascending */
FETCHQ_API void SortFinishTime(int* values, int count);   /* descending */
FETCHQ_API void SortTaskPriority(int* values, int count); /* descending */
/* The first task from `from` onwards whose create_time, finish_time or priority is value; NULL when
 * none is. */
FETCHQ_API down_task* GetItemFromTime(down_task* from, int value);
FETCHQ_API down_task* GetItemFromFinishTime(down_task* from, int value);
FETCHQ_API down_task* GetItemFromPriority(down_task* from, int value);

/* The debug hook: does nothing. 0. */
FETCHQ_API int down_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif
