#!/usr/bin/env bash
# "PlayFile" and "WriteConvInFile" under Wine refuse named pipes (one with
# a server, which must see no client, and one without), devices and folders
# before anything opens them for audio; a WAV file plays, and a name that
# does not exist yet becomes a recording.
# Usage: files_test.sh HOST_EXE DLL WINE_TEMPLATE SOURCE_DIR
source "$(dirname "$0")/wine_test_lib.sh"
host=$1 library=$2 template=$3 source_dir=$4
pipe_server=$(dirname "$library")/tests/windows/pipe_server.exe
fresh_wine_prefix "$template"
drive=$WINEPREFIX/drive_c
port=5070 peer_port=5090

python3 - "$drive/tone.wav" <<'PYTHON'
import sys, wave
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(8000)
    out.writeframes(b"\0\0" * 20000)  # 2.5 s
PYTHON

for pipe in play record; do
  wine "$pipe_server" "fonaxis-$pipe" 'C:\stop' >"$work/pipe-$pipe.out" 2>&1 &
  background_pids="$background_pids $!"
done
for pipe in play record; do
  for _ in $(seq 300); do grep -q listening "$work/pipe-$pipe.out" && break; sleep 0.1; done
  grep -q listening "$work/pipe-$pipe.out" || fail "the pipe server $pipe did not start"
done

# In the scenario's quotes "\\" is one backslash.
cat >"$work/scenario.txt" <<'SCENARIO'
set Local_port i:5070
func InitEnv
func PlayFile s:"C:\tone.wav"
func PlayFile s:"\\\\.\pipe\fonaxis-play"
func PlayFile s:"\\\\.\pipe\fonaxis-nobody"
func PlayFile s:"//./pipe/fonaxis-play"
func PlayFile s:"NUL"
func PlayFile s:"C:\users\Public\nul.wav"
func PlayFile s:"COM1"
func PlayFile s:"C:\windows"
func AddAccount s:"sip:caller@127.0.0.1" s:"" s:"*" s:"caller" s:"" -> account
func MakeСall s:"sip:callee@127.0.0.1:5090" i:${account} -> call
wait Confirmed 15000
func WriteConvInFile s:"\\\\.\pipe\fonaxis-record"
func WriteConvInFile s:"\\\\.\pipe\fonaxis-nobody"
func WriteConvInFile s:"NUL"
func WriteConvInFile s:"CON"
func WriteConvInFile s:"COM1"
func WriteConvInFile s:"C:\windows"
func WriteConvInFile s:"C:\users\Public\new.wav"
func StopWritingConvInFile
func HangupCall i:${call}
wait CallIsDisconnected 15000
proc DestroyEnv
SCENARIO
sipp -sf "$source_dir/tests/sipp/uas_answers_then_waits_for_bye.xml" -i 127.0.0.1 \
  -p "$peer_port" -m 1 -nostdin -timeout 40 -timeout_error >"$work/sipp.out" 2>&1 &
sipp_pid=$!
background_pids="$background_pids $sipp_pid"
run_stand_in "$host" "$library" "$work/scenario.txt"
wait "$sipp_pid" || { tail -20 "$work/sipp.out"; fail "sipp did not see the call through"; }
touch "$drive/stop"
wait $background_pids 2>/dev/null || true
background_pids=
no_errors

for pipe in play record; do
  grep -qx 'no client' <(tr -d '\r' <"$work/pipe-$pipe.out") ||
    { cat "$work/pipe-$pipe.out"; fail "the pipe $pipe was opened"; }
done
# A refused "PlayFile" leaves the result as the host passed it.
mapfile -t played < <(grep '^func PlayFile' "$work/host.out")
[ "${played[0]}" = 'func PlayFile ok=1 vt=4 value=2.5' ] ||
  { cat "$work/host.out"; fail "the WAV file did not play: ${played[0]}"; }
for line in "${played[@]:1}"; do
  [ "$line" = 'func PlayFile ok=1 vt=0 value=' ] ||
    { cat "$work/host.out"; fail "not refused: $line"; }
done
mapfile -t recorded < <(grep '^func WriteConvInFile' "$work/host.out")
[ "${#recorded[@]}" -eq 7 ] || { cat "$work/host.out"; fail "missing WriteConvInFile records"; }
for line in "${recorded[@]:0:6}"; do
  [ "$line" = 'func WriteConvInFile ok=1 vt=11 value=false' ] ||
    { cat "$work/host.out"; fail "not refused: $line"; }
done
[ "${recorded[6]}" = 'func WriteConvInFile ok=1 vt=11 value=true' ] ||
  { cat "$work/host.out"; fail "the new file was not recorded: ${recorded[6]}"; }
[ "$(head -c 4 "$drive/users/Public/new.wav")" = RIFF ] || fail "new.wav is no WAV file"
expect_line 'proc DestroyEnv ok=1'
expect_line 'done exit=0'
echo "files: ok"
