# The analytics applet and the photo app's applet with real processes. "rc VQR start" runs the
# updater agentupd always and the reachability monitor reachmon when tc_ra_enable_2 begins with 'Y'
# (a stage "beta" becomes "prod" unless the system monitor is disabled); "rc VQR stop" ends them.
# "rc VQR start_new_binary" and "rc kwilt start|stop" run a downloaded engine only when it is a
# regular root-owned file nobody else can write, in folders of the same kind; else a console line and
# nothing runs. The engines are copies of the lab's stand-in, as a download would leave them; the
# download itself is the updater's (agentupd), not these applets'.

needs_applets_and_configuration rc_VQR rc_kwilt
engine=/tmp/RWFS/VQR/VQR_sys_monitor
photo=/tmp/kwilt/daemon
running() { [ "$(processes_named "$1")" -ge 1 ]; }
none_of() {
    local name
    for name in "$@"; do [ "$(processes_named "$name")" = 0 ] || return 1; done
}
# Places the stand-in at PATH with MODE, in folders of mode 0755 unless a folder mode is given.
place() {
    router sh -c 'mkdir -p "${1%/*}" && chmod "${3:-755}" "${1%/*}" && cp /lab/bin/standin "$1" && chmod "$2" "$1"' \
        - "$@"
}
runs_logged() { grep -cx "$1" "$LAB_RUN/root/lab/log/standins"; }

step "rc VQR start and stop by the settings"
router rc VQR stop >/dev/null 2>&1
wait_until 30 "no agent from the boot" none_of agentupd reachmon VQR_sys_monitor
# disabled tc_ra_enable_2: agentupd, reachmon, the stage afterwards
while read -r disabled ra updater monitor stage; do
    router nvram set "VQR_disableSysMonitor=$disabled" >/dev/null
    router nvram set "tc_ra_enable_2=${ra#-}" >/dev/null
    router nvram set VQR_stage=beta >/dev/null
    router rc VQR start
    wait_until_eq 30 "$disabled/'${ra#-}': agentupd $updater" "$updater" processes_named agentupd
    wait_until_eq 30 "$disabled/'${ra#-}': reachmon $monitor" "$monitor" processes_named reachmon
    expect_eq "$disabled/'${ra#-}': the stage" "$stage" "$(router nvram get VQR_stage)"
    router rc VQR stop
    wait_until 30 "the stop ends them" none_of agentupd reachmon
done <<'TABLE'
0 Yes 1 1 prod
0 yes 1 0 prod
0 - 1 0 prod
1 Yes 1 0 beta
TABLE

step "rc VQR start_new_binary: an engine of ours, not yet executable, runs"
router rm -f /tmp/VQR_version
place "$engine" 644
expect_status "start_new_binary" 0 router rc VQR start_new_binary
wait_until 30 "the engine runs" running VQR_sys_monitor
expect_eq "made executable" 755 "$(router stat -c %a "$engine")"
expect_eq "with its word" 1 "$(runs_logged "$engine --use_rwfs")"
expect_eq "the version link" "$engine" "$(router readlink /tmp/VQR_version)"
expect_status "a second start_new_binary" 0 router rc VQR start_new_binary
wait_until 30 "the running engine got SIGUSR2" grep -qx '# VQR_sys_monitor: signal 12' "$LAB_RUN/root/lab/log/standins"
router rc VQR stop
wait_until 30 "the stop ends the engines" none_of VQR_sys_monitor

step "an engine others can write, or in a folder others can write, does not run"
for modes in "646 755" "664 755" "755 777"; do
    read -r mode folder <<<"$modes"
    place "$engine" "$mode" "$folder"
    before=$(runs_logged "$engine --use_rwfs")
    router rc VQR start_new_binary
    expect_eq "engine $mode in folder $folder: not run" "$before" "$(runs_logged "$engine --use_rwfs")"
    expect_eq "engine $mode in folder $folder: no process" 0 "$(processes_named VQR_sys_monitor)"
    expect_eq "engine $mode in folder $folder: its mode untouched" "$mode" "$(router stat -c %a "$engine")"
done
expect_match "the console says why" 'VQR_sys_monitor is not a regular file of ours closed to others: not run' \
    "$(console_log)"
expect_match "and for the folder" '/tmp/RWFS/VQR is not a folder of ours closed to others: nothing in it is run' \
    "$(console_log)"
router rm -rf /tmp/RWFS/VQR

step "rc kwilt start and stop run the photo app's daemon of ours"
place "$photo" 755
router rc kwilt start
wait_until_eq 30 "the daemon's start" 1 runs_logged "$photo start"
router rc kwilt stop
wait_until_eq 30 "the daemon's stop" 1 runs_logged "$photo stop"

step "one others can write does not run"
router chmod 757 "$photo"
router rc kwilt start
router rc kwilt stop
expect_eq "no second start" 1 "$(runs_logged "$photo start")"
expect_eq "no second stop" 1 "$(runs_logged "$photo stop")"
expect_match "the console says why" '/tmp/kwilt/daemon is not a file of ours closed to others: not run' "$(console_log)"
router rm -rf /tmp/kwilt
