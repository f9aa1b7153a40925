#!/bin/sh
# Installs what the game needs, builds it and starts it.
set -eu
top=$(cd "$(dirname "$0")" && pwd)
"$top/scripts/setup.sh" play
# The game reads its four files from the folder it starts in.
cd "$top/assets"
exec "$top/build/mower"
