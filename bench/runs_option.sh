# The one option of most benchmarks, "--runs R": sourced with the default count and then the script's
# own arguments, it sets $runs or ends the script with its usage line.
runs=$1
shift
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift ;;
        *) echo "usage: $0 [--runs R]" >&2; exit 2 ;;
    esac
    shift
done
