#!/usr/bin/env bash
# Offers with a media line without any connection line, inside a running
# call, as a re-INVITE and as an UPDATE over UDP and TCP, against the
# stand-in under Wine; see tests/hostile_sip/in_call_offer_lib.sh.
# Usage: in_call_offer_test.sh HOST_EXE DLL WINE_TEMPLATE SOURCE_DIR
source "$(dirname "$0")/wine_test_lib.sh"
source "$(dirname "$0")/../hostile_sip/in_call_offer_lib.sh"
host=$1 library=$2 template=$3 source_dir=$4
fresh_wine_prefix "$template"
for offer in no-connection other-line-without-connection; do
  for method in INVITE UPDATE; do
    for transport in UDP TCP; do
      in_call_offer_case "$host" "$library" "$source_dir/tests/sipp" "$method" "$transport" \
        "$offer" "$work/$offer-$method-$transport" || fail "$method over $transport ($offer)"
    done
  done
done
echo "in-call offers: ok"
