# Download tasks end to end: an outside download manager (a C program linked with the installed
# download library) adds HTTP tasks on a USB share, runs them with the download library's fetch tool
# (the lab's wget_kx, whose transfer is GNU wget's) against the ISP's web server, reads their progress,
# stops one and deletes both. The router cannot mount: the share is a small tmpfs named /dev/sda1,
# mounted into the router from the lab's side.

isp_www=$LAB_RUN/isp/www
share=/tmp/mnt/shares/U
store=$share/quorvel_downloader
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n' | tr a-f A-F; }
manager() { router_faster 10 /lab/bin/downmgr "$@"; }
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$2"; }
status_matches() { grep -Eq -- "$2" <<<"$(router /lab/bin/downmgr status "$1")"; }
grown_past() { [ "$(field finish_size "$(router /lab/bin/downmgr status "$1")")" -gt "$2" ]; }

step "the router reaches the ISP"
router ip link set eth3 up
wan1_lease >/dev/null || fail "no lease on eth3"

step "a USB share on /dev/sda1 at $share, /mnt naming the same folder"
router mkdir -p "$share"
router_pid=$(awk '$1 == "router" { pid = $2 } END { print pid }' "$LAB_RUN/pids")
nsenter -t "$router_pid" -m -r -w -- /bin/busybox mount -t tmpfs -o size=16m /dev/sda1 "$share" ||
    fail "cannot mount the share into the router"
expect_match "the mount table shows the device at the share" "^/dev/sda1 $share tmpfs" \
    "$(router cat /proc/mounts)"
expect_eq "/mnt is /tmp/mnt" "tmp/mnt" "$(router readlink /mnt)"
if ! router test -e /tmp/nvram; then
    # What rc_init's factory restore does, while rc_init is not built.
    not_built_yet rc_init || fail "rc_init ran but left no /tmp/nvram"
    router /bin/cp /etc/default /tmp/nvram
fi
router /usr/sbin/nvram set kx_down_task_num=2
manager setup
expect_status "the store's folders are made" 0 router test -d "$store/torrent" -a -d "$store/conf"

step "the ISP serves a small and a large file"
head -c 200000 /dev/urandom >"$isp_www/small.bin"
head -c 6000000 /dev/urandom >"$isp_www/large.bin"
printf 'd8:announce3:lab4:infod4:name1:xee' >"$isp_www/lab.torrent"

small=http://100.64.0.1/small.bin
large=http://100.64.0.1/large.bin
folder='/my dir;x'
account="a b;c'd"
password='p"q;r s'

step "adding: hostile account, password and folder are kept as they are, the password not in clear"
expect_eq "the small task is added" "add 0" "$(manager add "$small" U "$folder" "$account" "$password")"
expect_eq "the same task again" "add -2" "$(manager add "$small" U "$folder" "$account" "$password")"
expect_eq "a share climbing out" "add -4" "$(manager add "$large" ../../etc "")"
expect_status "nothing was made for it" 1 router test -e "/mnt/shares/U/quorvel_downloader/$(hex "$large")"
task_file=$store/$(hex "$small")
expect_match "the task file keeps the folder" "^subdirectory=$folder\$" "$(router cat "$task_file")"
expect_no_match "the task file does not hold the password" "$password" "$(router cat "$task_file")"
expect_match "it lists" "^task $small share=U folder=$folder\$" "$(manager list)"

step "running: the fetch tool gets one argument per value and fetches the file from the ISP"
expect_eq "RunTask" "run 1" "$(manager run "$small")"
wait_until 30 "the task finishes" status_matches "$small" 'task_status=2 '
expect_eq "the ISP's file landed in the folder" "$(md5sum <"$isp_www/small.bin")" \
    "$(router sh -c 'md5sum <"$1"' - "$share$folder/small.bin")"
status=$(manager status "$small")
expect_eq "finished size" 200000 "$(field finish_size "$status")"
expect_eq "finished percent" 100 "$(field finish_percent "$status")"
expect_eq "no longer running" 0 "$(field running "$status")"
line=$(standin_log | grep "^/usr/sbin/wget_kx -P " | tail -n 1)
expect_eq "the fetch tool's words (password hidden in the log)" \
    "/usr/sbin/wget_kx -P '/my dir;x' -u 'a b;c'\\''d' -p '(password)' $(hex "$small")" \
    "${line//\/tmp\/mnt\/shares\/U/}"
expect_no_match "the log never shows the password" "$password" "$(standin_log; command_log)"

step "progress of a slow download, then stopping it"
on isp tc qdisc add dev eth0 root tbf rate 2mbit burst 16kb latency 100ms
expect_eq "the large task is added" "add 0" "$(manager add "$large" U /big)"
expect_eq "RunTask" "run 1" "$(manager run "$large")"
wait_until 30 "the download shows progress" status_matches "$large" 'task_status=4 finish_size=[1-9]'
first=$(field finish_size "$(manager status "$large")")
wait_until 30 "the download goes on" grown_past "$large" "$first"
status=$(manager status "$large")
expect_eq "the announced size" 6000000 "$(field total_size "$status")"
expect_match "a percentage below 100" '^[0-9]$|^[1-9][0-9]$' "$(field finish_percent "$status")"
expect_eq "running" 1 "$(field running "$status")"
# The stop gives the transfer the library's whole pause to end: under the time factor a loaded machine's
# transfer outlasted it, and a transfer still running is left recorded as running.
expect_eq "StopTask" "stop 0" "$(router /lab/bin/downmgr stop "$large")"
status=$(manager status "$large")
expect_eq "stopped" 1 "$(field task_status "$status")"
expect_eq "no longer registered" 0 "$(field running "$status")"
expect_eq "no run registry entry left" "" "$(router ls /var/run/down)"
expect_status "no transfer left" 1 router pidof wget
on isp tc qdisc del dev eth0 root

step "deleting: task and status files go, the finished download stays"
expect_eq "delete the small task" "del 0" "$(manager del "$small")"
expect_eq "delete the large task" "del 0" "$(manager del "$large")"
expect_eq "no task left" "list 0" "$(manager list)"
for name in "$small" "$large"; do
    for file in "$store/$(hex "$name")" "$store/$(hex "$name").status" "/var/tmp/$(hex "$name").status"; do
        expect_status "gone: $file" 1 router test -e "$file"
    done
done
expect_status "the download stays" 0 router test -s "$share$folder/small.bin"

step "a torrent file fetched from the ISP"
expect_eq "DownTorrentFile" "torrent 0 lab.torrent" "$(manager torrent http://100.64.0.1/lab.torrent)"
expect_eq "saved in the store" "$(cat "$isp_www/lab.torrent")" "$(router cat "$store/torrent/lab.torrent")"
