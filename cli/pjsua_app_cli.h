// The console and telnet command line over the running stack.
#pragma once

#include <pj/types.h>

// Builds the command line, its tree and its front ends; 0 on success.
pj_status_t start_cli();
// Fills the 128-byte buffer with "Telnet to <address>:<port>".
void describe_cli_telnet(char* buffer /*128 bytes*/);
// Runs until a command quits the command line; returns 0.
int run_cli_loop();
// Destroys the command line and releases what start_cli took.
void stop_cli();
