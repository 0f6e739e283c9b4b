#!/bin/sh
# Fails when code outside the seam (common/sys), the lab's own tools, tests, fuzz targets and
# benchmarks calls the machine directly: a file, process or socket call that does not go through
# sys:: could reach the build machine from a unit test, whatever path it is given. A call that must
# stay raw carries the marker "raw-call:" and its reason on the same line.
top=${1:-.}
cd "$top" || exit 2
calls='fopen|freopen|open|openat|creat|opendir|unlink|unlinkat|rename|renameat|remove|truncate|mkdir|rmdir|chmod|chown|symlink|link|stat|lstat|access|popen|system|fork|vfork|execl|execlp|execle|execv|execvp|execve|posix_spawn|posix_spawnp|kill|killpg|socket|reboot|mknod|mount|umount|ioctl'
pattern="(?<![\\w:.>])(::)?($calls)\\s*\\(|std::(i|o)?fstream\\b"
hits=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.cc' '*.h' '*.hpp' '*.c' 2>/dev/null |
       grep -v -e '^common/sys/' -e '^lab/' -e '^fuzz/' -e '^bench/' -e '_test\.cpp$' |
       xargs -r grep -HnP "$pattern" 2>/dev/null | grep -v 'raw-call:' | grep -vP '^[^:]+:[0-9]+:\s*(//|\*|/\*)')
if [ -n "$hits" ]; then
    echo "raw machine calls outside common/sys (use the sys:: calls, or mark the line \"raw-call: why\"):"
    echo "$hits"
    exit 1
fi
echo "no raw machine calls outside common/sys"
