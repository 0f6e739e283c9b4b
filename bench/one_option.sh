# The one option of most benchmarks, "--NAME N": sourced with the option's name, its default and then
# the script's own arguments, it sets the variable of that name or ends the script with its usage line.
option_name=$1
declare "$option_name=$2"
shift 2
while [ $# -gt 0 ]; do
    case "$1" in
        "--$option_name") declare "$option_name=$2"; shift ;;
        *) echo "usage: $0 [--$option_name N]" >&2; exit 2 ;;
    esac
    shift
done
