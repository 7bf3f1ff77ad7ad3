// The PACK and MATRIX run: every stored message of the matrix mail area that
// is new since the last run and meant to leave goes into its destination's
// packet (with its attached files on the flow file and its file requests on
// the request list), and is then marked sent or deleted. Reports in the log
// and the batch work area.
#pragma once
#include <string>

#include "netmail/message.h"

// The whole run: 0 when everything was done, 4 when a message could not be
// packed or marked (each one logged and left for the next run). When the
// program defers stops (sys_defer_stop), SIGINT, SIGTERM or SIGHUP end the
// run between two messages, after the messages already in a packet are
// marked, with a log line; sys_stop_requested() then tells the caller.
int pack_matrix(int ignore_marker);
// 1 when the message is to be packed, 0 when it stays.
int pack_wanted(const MessageRecord* message);
// Puts the current message into the outbound: 0 done, 1 a packet, flow-file
// or request line could not be written, 2 the message is refused as it
// stands (nothing written); `why` says what went wrong.
int pack_message(std::string& why);
