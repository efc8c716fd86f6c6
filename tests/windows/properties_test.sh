#!/usr/bin/env bash
# The properties scenario through the stand-in under Wine.
# Usage: properties_test.sh HOST_EXE DLL WINE_TEMPLATE SOURCE_DIR
source "$(dirname "$0")/wine_test_lib.sh"
host=$1 library=$2 template=$3 source_dir=$4
fresh_wine_prefix "$template"
export FONAXIS_PORT=5070
run_stand_in "$host" "$library" "$source_dir/tools/scenarios/properties.txt"
no_errors
expect_line 'classes CAddInNative'
expect_line 'extension Fonaxis'
expect_line 'get Version ok=1 vt=8 value="1.0"'
expect_line 'set Local_port ok=1'
expect_line 'func InitEnv ok=1 vt=11 value=true'
expect_line 'get Local_port ok=1 vt=3 value=5070'
expect_line 'get Registrar ok=1 vt=22 len=21 value="sip:registrar.example"'
expect_line 'proc DestroyEnv ok=1'
expect_line 'get Local_port ok=1 vt=3 value=0'
expect_line 'events lost=0'
expect_line 'blocks live=0'
expect_line 'done exit=0'
echo "properties: ok"
