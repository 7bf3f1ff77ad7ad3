// The screen of a one-shot run: a title bar over a work area that text is
// added to (the line console prints it as plain lines), and a waiting box
// shown over it. It knows nothing of what the run does: the programs wire
// it into the reporter they install (common/report.h).
#pragma once

// Opens the title bar with `title` centred and the work area below it.
void batch_screen_open(const char* title);
void batch_screen_close();
// Clears the work area and centres `title` in it.
void batch_screen_section(const char* title);
// Adds text to the work area ("\n" ends a line, "\r" goes back to its start).
void batch_screen_text(const char* text);
// A one-row box in the middle of the screen holding `text`, until
// batch_screen_wait_end.
void batch_screen_wait_begin(const char* text);
void batch_screen_wait_end();
