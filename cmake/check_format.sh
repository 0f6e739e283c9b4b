#!/bin/sh
# Fails when a C or C++ file of the tree differs from what clang-format makes of it with the tree's
# .clang-format, and names the files.
top=${1:-.}
cd "$top" || exit 2
bad=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' 2>/dev/null |
      while read -r f; do
          clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"
      done)
if [ -n "$bad" ]; then
    echo "not formatted (run clang-format -i on them):"
    echo "$bad"
    exit 1
fi
echo "every file is formatted"
