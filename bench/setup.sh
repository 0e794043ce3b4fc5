#!/usr/bin/env bash
# Installs the Debian packages the benchmarks run, if any is missing: valgrind
# (callgrind, and the header the programs include), sox and lame (the input
# files), madplay and mpg123 (the peers). The mipsel cross compiler is not
# installed here: the footprint on mipsel is measured when it is present
# (scripts/mipsel-setup.sh installs it).
set -euo pipefail
exec bash "$(dirname "$0")/../scripts/install-deps.sh" valgrind madplay mpg123
