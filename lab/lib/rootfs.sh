# The device root file system: the install tree of the release build, busybox at every command path
# the system runs, the host's programs the board has too (iptables, ip, tc), the lab's stand-ins and
# the lab's own device files (init script, inittab, vendor file table).

host_libdir() {
    local libc
    libc=$(ldconfig -p | awk '$1 == "libc.so.6" && /x86-64/ {print $NF; exit}')
    [ -n "$libc" ] || die "cannot find the host's C library"
    basename "$(dirname "$libc")"
}

# cmake --install of the build into a staging tree (only what the build makes, no stale files).
install_tree() {
    rm -rf "$STATE/install"
    cmake --install "$BUILD" --prefix "$STATE/install" >"$STATE/install.log" 2>&1 ||
        { tail -n 20 "$STATE/install.log" >&2; die "cmake --install failed (see $STATE/install.log)"; }
}

# Applies one line of commands.list: links are collected and made at once by make_links.
apply_command() {
    local path=$1 provider=$2 arg=${3:-}
    case "$provider" in
        busybox)
            [ -n "${applet_set[${path##*/}]:-}" ] || die "commands.list: ${path##*/} is not a busybox applet"
            links+=(/bin/busybox "$path") ;;
        standin)
            [ -n "${standin_set[$(standin_name "${path##*/}")]:-}" ] || die "commands.list: no stand-in named ${path##*/}"
            links+=(/lab/bin/standin "$path") ;;
        host)
            [ -x "$arg" ] || die "commands.list: host program $arg is missing (scripts/setup.sh installs it)"
            if [ ! -e "$new$arg" ]; then
                mkdir -p "$(dirname "$new$arg")"
                cp -L "$arg" "$new$arg"
            fi
            [ "$path" = "$arg" ] || links+=("$arg" "$path") ;;
        link)
            links+=("$arg" "$path") ;;
        copy)
            [ -x "$arg" ] || die "commands.list: host program $arg is missing (scripts/setup.sh installs it)"
            mkdir -p "$(dirname "$new$path")"
            cp -L "$arg" "$new$path" ;;
        file)
            [ -f "$arg" ] || die "commands.list: host file $arg is missing (scripts/setup.sh installs it)"
            mkdir -p "$(dirname "$new$path")"
            cp -L "$arg" "$new$path" ;;
        ours)
            [ -e "$new$path" ] || not_built+=("$path") ;;
        lab)
            [ -x "$new$path" ] || die "commands.list: $path is not a program of lab/rootfs" ;;
        none)
            links+=("" "$path") ;;
        *)
            die "commands.list: unknown provider '$provider' for $path" ;;
    esac
}

standin_name() { # udhcpc_1 -> udhcpc: instances share their stand-in
    if [[ $1 =~ ^(.*)_[0-9]+$ ]]; then echo "${BASH_REMATCH[1]}"; else echo "$1"; fi
}

# Makes each link of TARGET PATH pairs under ROOT in one process (an empty target removes PATH).
make_links() {
    local root=$1
    shift
    perl -e '
        use File::Path qw(make_path);
        my $root = shift;
        while (@ARGV) {
            my ($target, $path) = splice(@ARGV, 0, 2);
            my $at = "$root$path";
            unlink $at;
            next if $target eq "";
            (my $dir = $at) =~ s{/[^/]*$}{};
            make_path($dir) unless -d $dir;
            symlink($target, $at) or die "cannot link $at: $!\n";
        }' "$root" "$@"
}

assemble_rootfs() {
    new=$STATE/rootfs.new
    rm -rf "$new"
    mkdir -p "$new"
    (cd "$new" && mkdir -p bin sbin usr/bin usr/sbin lib/modules "lib/$libdir" "usr/lib/$libdir" lib64 \
        etc/ppp dev proc sys tmp var root lab/bin lab/log lab/state)
    # The lab's device files first: whatever the project installs itself takes their place.
    cp -a "$LAB_SRC/rootfs/." "$new/"
    cp -a "$STATE/install/." "$new/"
    # The board keeps pppd's link-up script in /usr/etc/ppp; the L2TP start copies it again.
    cp -a "$new/usr/etc/ppp/ip-up" "$new/etc/ppp/ip-up"
    cp /etc/protocols /etc/services /etc/ld.so.cache "$new/etc/"
    : >"$new/etc/resolv.conf"

    cp /usr/bin/busybox "$new/bin/busybox"
    cp "$TOOLS/standin" "$TOOLS/labexec" "$new/lab/bin/"
    # The lab's outside download manager, run against the installed download library.
    cp "$TOOLS/downmgr" "$new/lab/bin/"
    # The lab's outside Wi-Fi program, run against the installed Wi-Fi library.
    cp "$TOOLS/wlhelpcall" "$new/lab/bin/"
    : >"$new/lab/log/commands"
    : >"$new/lab/log/standins"
    local applet name
    declare -A applet_set=() standin_set=()
    links=()
    for applet in $("$new/bin/busybox" --list); do
        applet_set[$applet]=1
        [ -e "$new/bin/$applet" ] || links+=(busybox "/bin/$applet")
    done
    for name in $("$TOOLS/standin" --list); do standin_set[$name]=1; done

    not_built=()
    local line path provider arg
    while read -r line; do
        read -r path provider arg _ <<<"${line%%#*}"
        [ -n "$path" ] || continue
        apply_command "$path" "$provider" "$arg"
    done <"$LAB_SRC/commands.list"
    make_links "$new" "${links[@]}"
    printf '%s\n' "${not_built[@]}" >"$new/lab/not-built"
}

# busybox applets for the lab's hosts, after the machine's own programs in their PATH (ping, arping).
host_tools() {
    local applet pairs=()
    rm -rf "$STATE/hostbin"
    mkdir -p "$STATE/hostbin"
    for applet in $(busybox --list); do pairs+=(/usr/bin/busybox "/$applet"); done
    make_links "$STATE/hostbin" "${pairs[@]}"
}

# Builds what is missing and lays out a fresh root file system; labs already up keep their copy.
prepare() {
    [ -x "$TOOLS/standin" ] && [ -x "$TOOLS/labexec" ] && [ -x "$TOOLS/hostinit" ] &&
        [ -x "$TOOLS/mountd" ] ||
        die "the lab's helper programs are not built (cmake --build in $BUILD)"
    mkdir -p "$RUNS"
    libdir=$(host_libdir)
    exec 8>"$STATE/.rootfs.lock"
    flock -w 300 8 || die "another lab held the root file system for 5 minutes"
    install_tree
    assemble_rootfs
    rm -rf "$STATE/rootfs.old"
    [ ! -d "$STATE/rootfs" ] || mv "$STATE/rootfs" "$STATE/rootfs.old"
    mv "$STATE/rootfs.new" "$STATE/rootfs"
    rm -rf "$STATE/rootfs.old"
    echo "$libdir" >"$STATE/rootfs/lab/libdir"
    host_tools
    exec 8>&-
    local missing
    missing=$(grep -c . "$STATE/rootfs/lab/not-built" || true)
    say "root file system ready ($missing programs of ours not built yet: see $STATE/rootfs/lab/not-built)"
}

# Configures the release build when a fresh clone has none, and brings it up to date.
build_release() {
    mkdir -p "$STATE"
    if [ ! -f "$BUILD/CMakeCache.txt" ]; then
        if [ "$BUILD" = "$TOP/build/release" ]; then
            (cd "$TOP" && cmake --preset release) >"$STATE/configure.log" 2>&1
        else
            (cd "$TOP" && cmake --preset release -B "$BUILD") >"$STATE/configure.log" 2>&1
        fi || { tail -n 30 "$STATE/configure.log" >&2; die "configuring the release build failed"; }
    fi
    cmake --build "$BUILD" -j"${LAB_JOBS:-3}" >"$STATE/build.log" 2>&1 ||
        { tail -n 40 "$STATE/build.log" >&2; die "the release build failed (see $STATE/build.log)"; }
}
