// The PACK and MATRIX run: every stored message of the matrix mail area that
// is new since the last run and meant to leave goes into its destination's
// packet (with its attached files on the flow file and its file requests on
// the request list), and is then marked sent or deleted. Reports in the log
// and the batch work area.
#pragma once
#include "netmail/message.h"

// The whole run; always 0.
int pack_matrix(int ignore_marker);
// 1 when the message is to be packed, 0 when it stays.
int pack_wanted(const MessageRecord* message);
// Puts the current message into the outbound: 0 done, 1 its packet could not
// be written (logged; nothing else was done), 2 no outbound name for its
// destination.
int pack_message();
