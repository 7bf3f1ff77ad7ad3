// plconfig, the full-screen editor of the configuration file: the program's
// run (start, screen, menu tree, colour items, save) and the four forms the
// menu starts (general items, domains, address lists, logging). Everything
// is edited in memory and written once, whole, through cfg_write; the file
// format and the widgets belong to common/config.h and tui/.
#pragma once
#include <cstdint>

#include "common/config.h"

struct Window;

// The program's state for one run: the records being edited, the help line,
// and whether anything was opened for editing (changed) and is to be saved.
struct ConfigEditor {
    ConfigRecord config;
    uint8_t colours[CFG_COLOURS];
    Window* help;
    bool changed;
    bool save;
};

// Runs the editor on `file_name` with the console already bound (scr_init)
// and returns the exit code: 1 for a file of another version or a failed
// save (the message is on standard output), 0 otherwise.
int plconfig_run(const char* file_name);

// Opens the screen: the heading, the shaded background and the help line.
void cfged_open_screen(ConfigEditor& editor);
// Shows a text on the help line at the bottom of the screen.
void show_help(const ConfigEditor& editor, const char* text);

// The forms. Each sets the changed flag when it opens.
void cfged_general_form(ConfigEditor& editor);
void cfged_domains(ConfigEditor& editor);
// Edits a copy of `list` page by page and returns the new list (the old one
// freed), or `list` itself when the user left with Esc.
AddressList* cfged_address_list(ConfigEditor& editor, AddressList* list, const char* title,
                                int sorted);
void cfged_logging_form(ConfigEditor& editor);

// Removes the separator ("\" or "/") that ends a directory, ignoring trailing
// blanks; a lone separator (the root) stays.
void cfged_strip_separator(char* path);
