#!/usr/bin/env bash
# Fails on a source file in src/ over 600 lines or a function over 80 lines (its signature to
# its closing brace). A function is found as the code is laid out (.clang-format): a
# definition starts at column 0 and its body ends at the first "}" at column 0; member
# functions defined inside a class are indented and are not counted.
#
#   tools/check_sizes.sh [source root, default: this tree]
set -euo pipefail
root=$(cd "${1:-"$(dirname "$0")/.."}" && pwd)
max_file_lines=600
max_function_lines=80
failures=0
report() {  # <text>
    echo "check_sizes: $1" >&2
    failures=$((failures + 1))
}

cd "$root"
while IFS= read -r file; do
    lines=$(wc -l <"$file")
    if ((lines > max_file_lines)); then
        report "$file: $lines lines (at most $max_file_lines)"
    fi
    [[ $file == *.cc ]] || continue
    # "<first line> <length> <name>" of every function longer than the limit.
    while read -r first length name; do
        report "$file:$first: $name is $length lines (at most $max_function_lines)"
    done < <(awk -v limit="$max_function_lines" '
        function name_of(text,    head) {
            head = text
            sub(/\(.*/, "", head)
            sub(/.*[ *&:]/, "", head)
            return head
        }
        state == 0 && /^[A-Za-z_~][^;]*$/ && !/^(namespace|struct|class|enum|union|extern|template|using|typedef)([ {]|$)/ {
            state = 1; first = NR; signature = $0
        }
        state == 1 && first != NR { signature = signature " " $0 }
        state == 1 && /^\}/ { state = 0 }
        state == 1 && /[{]$/ {
            # A function: a parameter list, and no "=" after it (a table is "... = {").
            state = signature ~ /\)[^=]*[{]$/ ? 2 : 0
            next
        }
        state == 1 && /;$/ { state = 0 }
        state == 2 && /^\}/ {
            if (NR - first + 1 > limit) print first, NR - first + 1, name_of(signature)
            state = 0
        }
    ' "$file")
done < <(find src -type f \( -name '*.h' -o -name '*.cc' \) | sort)

if ((failures > 0)); then
    echo "check_sizes: $failures file(s) or function(s) too long" >&2
    exit 1
fi
echo "check_sizes: no file over $max_file_lines lines, no function over $max_function_lines"
