// Flow-file lines: the prefix by which a line tells the mailer what to do
// with its file once sent ("#" or, in the AdeptXBBS layout, "~" truncate;
// "^" delete), reading it back, and doing it from the manager when the
// sysop drops a line or a flow file. Appending lines is operations.h's.
#pragma once
#include <string>

// What a line asks for, and the marks that ask for it.
inline constexpr char FLOW_TRUNCATE = 'T';
inline constexpr char FLOW_DELETE = 'D';
inline constexpr char FLOW_MARK_TRUNCATE = '#';        // BinkleyTerm layout
inline constexpr char FLOW_MARK_TRUNCATE_ADEPT = '~';  // AdeptXBBS layout
inline constexpr char FLOW_MARK_DELETE = '^';

// The truncate mark of the layout in force.
char flow_truncate_mark();

// What the mailer does with the file of a flow-file line once it is sent:
// FLOW_DELETE ("^"), FLOW_TRUNCATE ("#", and "~" in the AdeptXBBS layout),
// or 0. In a BinkleyTerm outbound "~" marks a line already sent (binkd
// writes it), not a file to truncate.
char flow_line_after_send(const std::string& line);

// The file a line sends, without its prefix; "" for a line that sends
// nothing (empty, or sent already).
std::string flow_line_file(const std::string& line);

// The line that sends `name` with `action` (FLOW_TRUNCATE, FLOW_DELETE or
// 0) in the layout in force.
std::string flow_line_make(char action, const std::string& name);

// Does to the file of a marked line what the mailer would after sending
// it: deletes it, or truncates it in place. 0, or the errno of the failure.
int flow_line_carry_out(const std::string& line);
