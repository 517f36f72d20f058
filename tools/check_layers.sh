#!/usr/bin/env bash
# Fails when an #include "..." in src/ points up the layers: to a folder of a higher layer, to
# a sibling folder of the same layer, or to a folder that the table of layers in
# docs/ARCHITECTURE.md does not hold; and when a module in CMakeLists.txt links one that is not
# below it, or links other modules than the folders its files include. The table's rows are
# "| <rank> | `src/<folder>/` ... |", bottom (rank 1) to top; folders of one rank are siblings
# and do not include each other. Also fails when a file outside src/platform/, the only code
# that calls the operating system, includes a header of the operating system (POSIX, Linux,
# ncurses, libtelnet) or of the C++ library's own ways to it (files, streams, threads, signals,
# the calendar clock).
#
#   tools/check_layers.sh [source root, default: this tree]
set -euo pipefail
root=$(cd "${1:-"$(dirname "$0")/.."}" && pwd)
table="$root/docs/ARCHITECTURE.md"

declare -A rank
while IFS='|' read -r _ number folders _; do
    number=${number//[[:space:]]/}
    [[ $number =~ ^[0-9]+$ ]] || continue
    for folder in $(grep -o 'src/[a-z_]*/' <<<"$folders"); do
        folder=${folder#src/}
        rank[${folder%/}]=$number
    done
done <"$table"
if ((${#rank[@]} == 0)); then
    echo "check_layers: no table of layers in $table" >&2
    exit 1
fi

# Headers whose calls reach the operating system; only src/platform/ includes them.
os_header='^(unistd|fcntl|poll|termios|dirent|signal|pthread|sched|dlfcn|pwd|grp|netdb|spawn|'
os_header+='syslog|time|utime|pty|utmp|curses|ncurses|libtelnet)\.h$|^(sys|netinet|arpa|linux|'
os_header+='ncursesw)/|^(filesystem|fstream|iostream|thread|csignal|ctime)$'
system_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]*)>'

failures=0
while IFS= read -r -d '' file; do
    relative=${file#"$root/src/"}
    own=${relative%%/*}
    if [[ $own == "$relative" || -z ${rank[$own]:-} ]]; then
        echo "$file: not in a folder of the table of layers" >&2
        failures=$((failures + 1))
        continue
    fi
    line_number=0
    while IFS= read -r line; do
        line_number=$((line_number + 1))
        if [[ $own != platform && $line =~ $system_include ]]; then
            header=${BASH_REMATCH[1]}
            if [[ $header =~ $os_header ]]; then
                echo "$file:$line_number: includes <$header>: only src/platform/ calls the operating system" >&2
                failures=$((failures + 1))
            fi
            continue
        fi
        [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]] || continue
        included=${BASH_REMATCH[1]}
        target=${included%%/*}
        if [[ $target == "$included" || -z ${rank[$target]:-} ]]; then
            echo "$file:$line_number: includes \"$included\", not in a folder of the table of layers" >&2
            failures=$((failures + 1))
        elif [[ $target != "$own" ]] && ((rank[$target] >= rank[$own])); then
            echo "$file:$line_number: $own/ (layer ${rank[$own]}) includes \"$included\" (layer ${rank[$target]})" >&2
            failures=$((failures + 1))
        fi
    done <"$file"
done < <(find "$root/src" -type f \( -name '*.h' -o -name '*.cc' \) -print0 | sort -z)

# parcelon_module(<name> <module it links> ...)
while read -r name deps; do
    if [[ -z ${rank[$name]:-} ]]; then
        echo "CMakeLists.txt: module $name is not in the table of layers" >&2
        failures=$((failures + 1))
        continue
    fi
    for dep in $deps; do
        if [[ -z ${rank[$dep]:-} ]] || ((rank[$dep] >= rank[$name])); then
            echo "CMakeLists.txt: module $name (layer ${rank[$name]}) links $dep (layer ${rank[$dep]:-none})" >&2
            failures=$((failures + 1))
        fi
    done
    included=$(grep -rhoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$root/src/$name" |
        sed -E 's/.*"([a-z_]+)\//\1/' | grep -vx "$name" | sort -u | tr '\n' ' ' || true)
    linked=$(tr ' ' '\n' <<<"$deps" | grep -v '^$' | sort -u | tr '\n' ' ' || true)
    if [[ $included != "$linked" ]]; then
        echo "CMakeLists.txt: module $name links [ $linked] but its files include [ $included]" >&2
        failures=$((failures + 1))
    fi
done < <(sed -n 's/^parcelon_module(\([^)]*\)).*/\1/p' "$root/CMakeLists.txt")

if ((failures > 0)); then
    echo "check_layers: $failures place(s) against the layers" >&2
    exit 1
fi
echo "check_layers: every include in src/ points down the layers, only src/platform/ includes the operating system's headers, every module links what it includes"
