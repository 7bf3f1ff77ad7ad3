// Stored netmail messages (FTS-0001 *.MSG files) of the matrix mail area:
// the scan with its time marker, the header and kludge lines of the current
// message, and marking a message sent or deleted. One message is current at
// a time; the packet writer reads it through msg_current and msg_stream.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/fs.h"

enum {
    MSG_HEADER_SIZE = 190,
    MSG_ATTRIBUTE_OFFSET = 186,
};

// Attribute bits of a stored message.
// clang-format off
enum : uint16_t {
    MSG_PRIVATE = 0x0001, MSG_CRASH = 0x0002, MSG_SENT = 0x0008, MSG_FILE_ATTACHED = 0x0010,
    MSG_IN_TRANSIT = 0x0020, MSG_ORPHAN = 0x0040, MSG_KILL_SENT = 0x0080,
    MSG_HOLD = 0x0200, MSG_DIRECT = 0x0400, MSG_FILE_REQUEST = 0x0800,
};
// clang-format on

// Kludge flags from the FLAGS line.
enum : uint16_t {
    MSG_FLAG_KFS = 0x0004,
    MSG_FLAG_TFS = 0x0008,
    MSG_FLAG_DIR = 0x0010,
    MSG_FLAG_LOK = 0x0020
};

struct MessageRecord {
    char from[36];
    char to[36];
    char subject[72];
    char date[20];   // taken as 20 characters, not necessarily terminated
    char domain[9];  // of both addresses; at most 8 characters
    int16_t times_read;
    int16_t cost;
    int16_t dest_zone;
    int16_t orig_zone;
    int16_t dest_net;
    int16_t orig_net;
    int16_t dest_node;
    int16_t orig_node;
    int16_t dest_point;
    int16_t orig_point;
    int16_t reply_to;
    uint16_t attribute;
    uint16_t kludge_flags;
    int16_t next_reply;
};

// Keeps a copy of the matrix mail directory; called once at start-up.
void msg_init(const char* directory);

// 0 when a message is current, 1 when there is none. msg_scan_next: 0 for
// the next message, 1 when the scan is over. Files that are no messages
// (shorter than a header, links, devices, unreadable) are logged and passed
// over. When the scan is over the marker takes the run's start time, or the
// time of the oldest message left for the next run if that is earlier; a
// run that never gets there (killed) leaves the marker as it was.
int msg_scan_first(int ignore_marker);
int msg_scan_next();
// Files of this scan that were passed over or could not be deleted.
int msg_scan_problems();
// The current message was not handled: the next ordinary run takes it again.
void msg_leave_for_next_run();
// What makes the current message unusable as read ("" when nothing): a
// number of an address that no address can hold.
const char* msg_fault();
void msg_set_fault(const char* text);  // the first fault of a message stays
// True when the current message can be marked: its file can be written, and
// for kill/sent its directory allows the deletion.
bool msg_markable();

int msg_read_header();   // always 0
int msg_read_kludges();  // 0, or 2 when the text ends inside a kludge name

// What a mark left in the file. A write that fails may leave part of the
// word; the old word is then put back, and when even that fails and the
// file cannot be read either, it is not known whether the mark landed.
enum : int { MSG_MARK_DONE = 0, MSG_MARK_NOT_DONE = 1, MSG_MARK_UNKNOWN = 2 };

// Writes the attribute word into the current file in place and leaves the
// stream at the start of the text. A MSG_MARK_ value.
int msg_set_attribute(uint16_t attribute);
// The current file is deleted when the scan moves on.
void msg_mark_delete();

// A message kept open after the scan has moved on, until its packet is
// written and it can be marked. While any is held a finished scan does not
// renew the marker: that waits for the last release, so a message left
// for the next run still counts.
struct HeldMessage {
    std::string name;  // in the area; msg_held_path gives the path
    FsPlainFile file;  // open for the mark; its bytes are not kept
    uint16_t attribute = 0;
    uint16_t file_attribute = 0;  // the word in the file, put back by a failed mark
};
// Takes the current message out of the scan (msg_markable must be true).
void msg_hold(HeldMessage& held);
// Sets the sent bit in the held file. A MSG_MARK_ value.
int msg_held_mark_sent(HeldMessage& held);
// As msg_leave_for_next_run, for a held message.
void msg_held_leave_for_next_run(HeldMessage& held);
// Deletes the held message's file (kill/sent); a failure is logged.
void msg_held_delete(HeldMessage& held);
// The held message's file, as msg_current_path gave it.
std::string msg_held_path(const HeldMessage& held);
// Closes the held file.
void msg_release(HeldMessage& held);

MessageRecord* msg_current();
// The stream of the current text: the one msg_set_stream set, or one made
// over the current file (read into memory, it is made at the first call).
// The readers below read the file's bytes in memory without one.
FILE* msg_stream();
void msg_set_stream(FILE* stream);
// The current text from where it stands to its end, which it then stands
// at: the file's bytes in memory, or what the stream gives, read into
// `room` (when a read fails, what came before it, and `read_failed` is
// set). False when there is no current text.
bool msg_text_rest(std::string_view& text, std::string& room, bool* read_failed = nullptr);
// Moves the current text to `offset`. False when it cannot be moved.
bool msg_text_seek(long offset);
// Name of the current file inside the matrix mail directory ("" if none),
// and its full path.
const char* msg_current_name();
std::string msg_current_path();
