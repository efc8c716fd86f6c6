# Sourced by the in-call offer tests (Linux and Wine). One case: a stand-in
# answers a call from sipp; inside the call sipp sends, as a re-INVITE or an
# UPDATE, an offer with a media line on port 0 that has no connection line
# anywhere; the offer must be refused (488, or 500 to a re-INVITE) and the
# call must go on (an OPTIONS is answered 200, the caller's BYE 200 and
# "CallIsDisconnected" raised); then a new call must still raise
# "IncomingCall".

# The media lines of each offer, after a session part without "c=".
# no-connection: the only line, audio on port 0.
# other-line-without-connection: a video line on port 0, then an audio line
# with a connection line of its own.
in_call_offer_media() {
  case "$1" in
    no-connection) echo 'm=audio 0 RTP/AVP 0' ;;
    other-line-without-connection)
      printf '%s\n%s\n%s' 'm=video 0 RTP/AVP 31' "m=audio $2 RTP/AVP 0" 'c=IN IP4 127.0.0.1' ;;
    *) return 1 ;;
  esac
}

in_call_port_taken() { ss -Hlnu "sport = :$1" | grep -q . || ss -Hlnt "sport = :$1" | grep -q .; }

# Three ports in a row that were free a moment ago.
in_call_free_ports() {
  local port=$((20000 + (RANDOM * 7 + $$) % 30000))
  while in_call_port_taken "$port" || in_call_port_taken "$((port + 1))" ||
    in_call_port_taken "$((port + 2))" || in_call_port_taken "$((port + 3))"; do
    port=$((port + 4))
  done
  echo "$port"
}

# The case's records are in $dir/host.out (carriage returns removed), its
# peers' output in $dir/sipp-*.out. Answers non-zero with a message when the
# case fails.
# Usage: in_call_offer_case HOST LIBRARY SIPP_DIR METHOD TRANSPORT OFFER DIR
in_call_offer_case() {
  local host=$1 library=$2 sipp_dir=$3 method=$4 transport=$5 offer=$6 dir=$7
  local launcher=env scenario sipp_transport=u1 port host_pid status=0 i media
  case "$host" in *.exe) launcher=wine ;; esac
  case "$method" in
    INVITE) scenario=caller_reinvites_without_connection.xml ;;
    UPDATE) scenario=caller_updates_without_connection.xml ;;
    *) echo "unknown method $method"; return 2 ;;
  esac
  [ "$transport" = TCP ] && sipp_transport=t1
  mkdir -p "$dir"
  port=$(in_call_free_ports)
  media=$(in_call_offer_media "$offer" "$((port + 2))") || { echo "unknown offer $offer"; return 2; }
  cat >"$dir/scenario.txt" <<SCENARIO
set Local_port i:$port
func InitEnv
echo ready
wait IncomingCall 20000 -> first
func AnswerCall i:\${first}
wait Confirmed 15000
wait CallIsDisconnected 60000
echo first call ended
wait IncomingCall 20000 -> second
func AnswerCall i:\${second}
wait Confirmed 15000
wait CallIsDisconnected 20000
proc DestroyEnv
SCENARIO
  ($launcher "$host" --lib "$library" "$dir/scenario.txt" 2>"$dir/host.err" |
    sed -u 's/\r$//' >"$dir/host.out") &
  host_pid=$!
  for ((i = 0; i < 300; i++)); do
    grep -q '^echo ready$' "$dir/host.out" 2>/dev/null && break
    sleep 0.1
  done
  if ! grep -q '^echo ready$' "$dir/host.out"; then
    echo "the stand-in did not start"
    cat "$dir/host.out"
    tail -20 "$dir/host.err"
    kill "$host_pid" 2>/dev/null || true
    return 1
  fi

  sipp -sf "$sipp_dir/$scenario" -t "$sipp_transport" -i 127.0.0.1 -p "$((port + 1))" \
    -mp "$((port + 2))" -m 1 -nostdin -timeout 60 -timeout_error -key media "$media" \
    -trace_msg -message_file "$dir/sipp-offer.msg" "127.0.0.1:$port" \
    >"$dir/sipp-offer.out" 2>&1 || {
    echo "FAIL $method over $transport ($offer): sipp did not see the hostile offer through"
    status=1
  }
  if [ "$status" -eq 0 ]; then
    sipp -sf "$sipp_dir/caller_hangs_up.xml" -t "$sipp_transport" -i 127.0.0.1 \
      -p "$((port + 3))" -mp "$((port + 2))" -m 1 -nostdin -timeout 40 -timeout_error \
      "127.0.0.1:$port" >"$dir/sipp-second.out" 2>&1 || {
      echo "FAIL $method over $transport ($offer): the second call was not seen through"
      status=1
    }
  fi
  if [ "$status" -ne 0 ]; then
    kill "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
    grep -v '^ *[-+=|]' "$dir/sipp-offer.out" | tail -15
    tail -40 "$dir/sipp-offer.msg" 2>/dev/null
    echo "--- stand-in records:"
    cat "$dir/host.out"
    echo "--- stand-in standard error (tail):"
    tail -20 "$dir/host.err"
    return 1
  fi
  wait "$host_pid" || true
  local want
  for want in 'wait Confirmed ok=1' 'echo first call ended' 'proc DestroyEnv ok=1' \
    'events lost=0' 'done exit=0'; do
    grep -q "^$want" "$dir/host.out" || {
      echo "FAIL $method over $transport ($offer): missing record: $want"
      cat "$dir/host.out"
      tail -20 "$dir/host.err"
      return 1
    }
  done
  for want in IncomingCall CallIsDisconnected; do
    [ "$(grep -c "^wait $want ok=1" "$dir/host.out")" -eq 2 ] || {
      echo "FAIL $method over $transport ($offer): not two $want"
      cat "$dir/host.out"
      return 1
    }
  done
  if grep -q '^error' "$dir/host.out"; then
    grep '^error' "$dir/host.out"
    return 1
  fi
  echo "in-call $method over $transport ($offer): ok"
}
