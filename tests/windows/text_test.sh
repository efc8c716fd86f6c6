#!/usr/bin/env bash
# Text through the code page of the locale the host names, under Wine: a chat
# message's bytes on the wire, and an incoming one's text in its event, for a
# Cyrillic word and a character above U+FFFF.
# Usage: text_test.sh HOST_EXE DLL WINE_TEMPLATE SOURCE_DIR
source "$(dirname "$0")/wine_test_lib.sh"
host=$1 library=$2 template=$3 source_dir=$4
fresh_wine_prefix "$template"
port=5070 peer_port=5090 stamp=20261227120000
text=$'\xd0\x96\xd1\x83\xd0\xba \xf0\x9f\x98\x80!'   # "Жук 😀!" in UTF-8

# locale | the text's bytes on the wire (hex) | what an incoming body in the
# same code page shows in the event (UTF-8)
cases=(
  "ru_RU|c6f3ea203f21|Жук ?!"
  "Russian_Russia.1251|c6f3ea203f21|Жук ?!"
  "en_US.UTF-8|d096d183d0ba20f09f988021|Жук 😀!"
  ".65001|d096d183d0ba20f09f988021|Жук 😀!"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r locale wire shown <<<"$entry"
  echo "-- locale $locale"
  rm -f "$work/trace.log"
  sipp -sf "$source_dir/tests/sipp/message_uas_answers.xml" -i 127.0.0.1 -p "$peer_port" -m 3 \
    -nostdin -timeout 20 -trace_msg -message_file "$work/trace.log" >"$work/sipp-uas.out" 2>&1 &
  sipp_pid=$!
  background_pids="$sipp_pid"
  cat >"$work/scenario.txt" <<SCENARIO
set Local_port i:$port
func InitEnv
func AddAccount s:"sip:fonaxis@127.0.0.1" s:"" s:"*" s:"fonaxis" s:"" -> account
func SendIM s:"sip:bob@127.0.0.1:$peer_port" i:\${account} s:"$text" s:"$stamp"
wait MSGIsSentOK 10000
echo sent
wait IncomingMSG 15000
proc DestroyEnv
SCENARIO
  STAND_IN_OPTIONS="--locale $locale" start_stand_in "$host" "$library" "$work/scenario.txt"
  wait_for_line '^echo sent$'
  # The same bytes come back as an incoming chat message.
  body=$(printf '\x0e%s|' "$stamp"; echo -n "$wire" | xxd -r -p)
  sipp -sf "$source_dir/tests/sipp/message_sends_one.xml" -i 127.0.0.1 -p "$((peer_port + 1))" \
    -m 1 -nostdin -timeout 20 -timeout_error -key from "<sip:bob@127.0.0.1>" \
    -key to "<sip:fonaxis@127.0.0.1>" -key content_type text/plain -key body "$body" \
    "127.0.0.1:$port" >"$work/sipp-uac.out" 2>&1 || fail "the incoming message was not answered"
  wait "$stand_in_pid" || true
  wait "$sipp_pid" || true
  background_pids=
  no_errors
  # The chat body on the wire is SO, the stamp, '|' and the text.
  sent=$(grep -a "^"$'\x0e'"$stamp|" "$work/trace.log" | head -n 1 | sed "s/^.$stamp|//" |
    tr -d '\r\n' | xxd -p) || true
  [ "$sent" = "$wire" ] || fail "locale $locale: the wire has $sent, want $wire"
  grep -qF "wait IncomingMSG ok=1 data=\"<$stamp/" "$work/host.out" &&
    grep -aF 'wait IncomingMSG ok=1' "$work/host.out" | grep -qaF ">$shown\"" ||
    { cat "$work/host.out"; fail "locale $locale: the event does not show $shown"; }
  expect_line 'done exit=0'
done
echo "text: ok"
