# The lab and the build a benchmark boots, sourced with $top set, so that a benchmark runs beside labs
# that are up: LAB; the build tree `bench_build` (LAB_BUILD_DIR, default build/release), which must
# exist and is used as it is (no set-up, no build); its root file system, laid out again (`lab
# prepare`, which labs already up do not see) only when the build is newer than it; and
# `bench_lab_name NAME`, which ends the benchmark when a lab of that name is up.
export LAB="$top/lab/lab"
bench_build=${LAB_BUILD_DIR:-$top/build/release}
[ -f "$bench_build/build.ninja" ] || { echo "$0: no build in $bench_build: build the release preset first" >&2; exit 2; }
if [ ! -f "$bench_build/lab/rootfs/lab/libdir" ] ||
    [ "$bench_build/.ninja_log" -nt "$bench_build/lab/rootfs/lab/libdir" ]; then
    "$LAB" prepare >/dev/null || { echo "$0: lab prepare failed" >&2; exit 1; }
fi

bench_lab_name() {
    [ ! -e "$bench_build/lab/run/$1" ] && return 0
    echo "$0: a lab named $1 is up; the benchmark boots a lab of its own (set LAB_NAME)" >&2
    exit 2
}
