#!/usr/bin/env bash
# Starts the stack with its command line on: the console reads commands
# from this terminal, and a telnet front end listens on 127.0.0.1 (its port
# is logged as "Telnet to 127.0.0.1:PORT"). Telnet sessions show command
# output at once and log lines after "log 3"; the console shows the prompt,
# "?" and errors at once, command output after "log 1" and log lines after
# "log 4". "shutdown" ends it.
# Options go to tools/fonaxis-cli.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default -DFONAXIS_BUILD_TESTS=OFF >/dev/null
cmake --build --preset default -j "$(nproc)" --target fonaxis-cli >/dev/null
exec build/default/tools/fonaxis-cli/fonaxis-cli "$@"
