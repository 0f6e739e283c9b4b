#!/bin/sh
# Fails when a C or C++ file of the tree differs from what clang-format makes of it with the tree's
# .clang-format, and names the files.
top=${1:-.}
cd "$top" || exit 2
bad=$(git ls-files --cached --others --exclude-standard -z -- '*.cpp' '*.h' '*.c' 2>/dev/null |
      xargs -0 -r -n 50 -P 4 clang-format --dry-run 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning:.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
    echo "not formatted (run clang-format -i on them):"
    echo "$bad"
    exit 1
fi
echo "every file is formatted"
