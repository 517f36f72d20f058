#!/usr/bin/env bash
# Fails when code in src/ reads the environment anywhere but in the one reading of the settings
# (context/read_settings.cc, through platform::environment_value): every other part of the door
# takes what the sysop set from Settings, so that PARCELON.CFG, --settings and the refusal of a
# bad value hold for every setting. The only other variable the door looks up is PATH.
#
#   tools/check_settings.sh [source root, default: this tree]
set -euo pipefail
root=$(cd "${1:-"$(dirname "$0")/.."}" && pwd)
cd "$root"

failures=0
while IFS= read -r hit; do
    echo "$hit: reads the environment; take the setting from Settings (src/context/settings.h)" >&2
    failures=$((failures + 1))
done < <(grep -rnE '\benvironment_value\(' src --include='*.cc' --include='*.h' |
    grep -vE '^src/(platform/environment\.(h|cc)|context/read_settings\.cc):' || true)
while IFS= read -r hit; do
    echo "$hit: getenv outside platform/environment.cc, for something other than PATH" >&2
    failures=$((failures + 1))
done < <(grep -rnE '\bgetenv\(' src --include='*.cc' --include='*.h' |
    grep -vE '^src/platform/environment\.cc:|getenv\("PATH"\)' || true)

if ((failures > 0)); then
    echo "check_settings: $failures place(s) read the environment" >&2
    exit 1
fi
echo "check_settings: the environment is read only where the settings are read"
