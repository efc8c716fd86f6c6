#!/usr/bin/env bash
# An offer with a media line without any connection line, inside a running
# call, against the Linux stand-in; see in_call_offer_lib.sh.
# Usage: in_call_offer_test.sh FONAXIS_HOST LIBRARY SIPP_DIR INVITE|UPDATE UDP|TCP OFFER
set -euo pipefail
source "$(dirname "$0")/in_call_offer_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in_call_offer_case "$1" "$2" "$3" "$4" "$5" "$6" "$work"
