#!/usr/bin/env bash
# Text through the code page of the locale the host names, under Wine: a
# property written and read back, a chat message's bytes on the wire, and an
# incoming one's text in its event.
# Usage: text_test.sh HOST_EXE DLL WINE_TEMPLATE SOURCE_DIR
source "$(dirname "$0")/wine_test_lib.sh"
host=$1 library=$2 template=$3 source_dir=$4
fresh_wine_prefix "$template"
port=5070 peer_port=5090 stamp=20261227120000

# locale | text written to "Registrar" | what reads back. A character the
# code page cannot hold empties the text: no look-alike ('＠' is not '@'),
# no default character.
property_cases=(
  "Russian_Russia.1251|sip:bob＠evil.example|"
  "Russian_Russia.1251|rec．．＼．．＼x.wav|"
  "Russian_Russia.1251|a＂b|"
  "Russian_Russia.1251|café|"
  "Russian_Russia.1251|ab中|"
  "Russian_Russia.1251|Жук 😀!|"
  "Russian_Russia.1251|Жук|Жук"
  "ru-RU|sip:bob＠evil.example|"
  "ru-RU|Жук|Жук"
  ".1251|Жук|Жук"
  "ru|Жук|Жук"
  ".UTF-8|sip:bob＠evil.example|sip:bob＠evil.example"
  ".UTF-8|Жук 😀!|Жук 😀!"
  "Japanese_Japan.932|ab中|ab中"
  "Japanese_Japan.932|café|"
)
for entry in "${property_cases[@]}"; do
  IFS='|' read -r locale text shown <<<"$entry"
  printf 'set Registrar s:"%s"\nget Registrar\n' "$text" >"$work/scenario.txt"
  STAND_IN_OPTIONS="--locale $locale" run_stand_in "$host" "$library" "$work/scenario.txt"
  no_errors
  if [ -z "$shown" ]; then want='get Registrar ok=1 vt=0 value='; else want="get Registrar ok=1 vt=22 len=* value=\"$shown\""; fi
  # shellcheck disable=SC2053
  line=$(grep '^get Registrar' "$work/host.out") || true
  [[ "$line" == $want ]] || fail "locale $locale: \"$text\" reads back as: $line"
done
echo "properties through the code page: ok"

# locale | text sent | its bytes on the wire (hex) | bytes of an incoming
# body (hex) | what its event shows: each byte that starts no character of
# the code page as U+FFFD.
cases=(
  "ru_RU|Жук!|c6f3ea21|c6f3ea21|Жук!"
  "Russian_Russia.1251|Жук!|c6f3ea21|c6f3ea21|Жук!"
  "ru-RU|Жук!|c6f3ea21|c6f3ea21|Жук!"
  "en_US.UTF-8|Жук 😀!|d096d183d0ba20f09f988021|d096d183d0ba20f09f988021|Жук 😀!"
  ".65001|Жук 😀!|d096d183d0ba20f09f988021|d096d183d0bae28221|Жук��!"
  ".UTF-8|ab|6162|f09f98c0|����"
  "Japanese_Japan.932|あ!|82a021|82a08221|あ�!"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r locale text wire incoming shown <<<"$entry"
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
  body=$(printf '\x0e%s|' "$stamp"; echo -n "$incoming" | xxd -r -p)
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
