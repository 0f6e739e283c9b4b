# A benchmark's own lab, sourced by bench/*_lab.sh with its lab name's prefix as the argument (and
# $top set): the router booted from the factory defaults, the lab taken down whatever happens, and the
# scenario helpers (lab/lib/scenario.sh) at hand.
export LAB="$top/lab/lab" LAB_NAME="$1-$$"
export LAB_RUN="${LAB_BUILD_DIR:-$top/build/release}/lab/run/$LAB_NAME"
trap '"$LAB" --name "$LAB_NAME" down >/dev/null 2>&1' EXIT
"$LAB" prepare >/dev/null 2>&1 || true
"$LAB" --name "$LAB_NAME" up --quiet --factory
# shellcheck source=../lab/lib/scenario.sh
source "$top/lab/lib/scenario.sh"
