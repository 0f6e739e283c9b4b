#!/bin/sh
# Fails when code outside common/sys opens, lists, removes or renames an absolute path directly:
# every device path must go through sys::path() or the sys:: file calls so that tests and the lab
# can move it. The lab's own tools build the sandbox itself and are exempt.
top=${1:-.}
cd "$top" || exit 2
pattern='(?<!sys::)\b(fopen|open|opendir|unlink|rename|remove|truncate|creat)\s*\(\s*"/|std::(i|o)?fstream(\s+\w+)?\s*[({]\s*"/'
hits=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.cc' '*.h' '*.hpp' '*.c' 2>/dev/null |
       grep -v -e '^common/sys/' -e '^lab/' | xargs -r grep -HnP "$pattern" 2>/dev/null)
if [ -n "$hits" ]; then
    echo "raw device paths outside common/sys (use sys::path or the sys:: file calls):"
    echo "$hits"
    exit 1
fi
echo "no raw device paths outside common/sys"
