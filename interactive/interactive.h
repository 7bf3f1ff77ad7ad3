// The frame of pelto's interactive manager: the main screen and main menu,
// the zones found in the outbound, the session the screens share, and the
// small boxes every screen shares (menu cover, status box, message box).
// The screens themselves are declared in screens.h, the dialogs in
// dialogs.h.
#pragma once
#include <cstdint>

#include "common/address.h"
#include "common/report.h"

struct Window;
struct Form;
struct Session;

// The operation of F2 in the address entry: the nodelist browser
// (browse_nodelist, screens.h); tests put a stand-in here. `entry` is the
// address entry's form, which the browser ends once a zone is chosen.
using AddressListKey = void (*)(Session& session, Form* entry);

// What the screens of one run of the manager share, owned by the run
// (interactive_session) and handed to each screen by the main menu.
struct Session {
    // The zone (and domain) named on the command line ("pelto 2 fidonet"):
    // the first address the address entry proposes is that zone's Z:Z/0. A
    // domain that is not configured is ignored; zone 0 or less names nothing.
    int start_zone = 0;
    char start_domain[40] = "";
    // The address the address entry proposes. Until first set it is built
    // from the start zone, else the first zone_list entry, as Z:Z/0@domain
    // (0:0/0.0 without any zone).
    FtnAddress last_address{};
    bool last_address_set = false;
    // Set by the nodelist browser when the user picked a system into
    // last_address; cleared when the address entry starts.
    bool address_picked = false;
    AddressListKey address_list_key;
    // Zones of zone_list the nodelist lists, counted at the browser's first
    // use; -1 until then.
    int listed_zones = -1;
    // The File Attach screen's last mask: UTF-8 of at most 58 characters.
    char last_attach_mask[58 * 4 + 1] = "";

    Session();
};

// Bytes of the colour record, by their labels in plconfig.
enum UiColour {
    COL_BACKGROUND = 0,
    COL_HEADING = 1,
    COL_STATUS_LINE = 2,
    COL_MENU_BORDER = 3,
    COL_MENU_TEXT = 4,
    COL_MENU_BAR = 5,
    COL_MENU_SELECT = 6,
    COL_ZONE_BORDER = 7,
    COL_ZONE_TITLES = 8,
    COL_ZONE_INFO = 9,
    COL_INFO_BORDER = 10,
    COL_INFO_TEXT = 11,
    COL_QUERY_BORDER = 12,
    COL_QUERY_TEXT = 13,
    COL_INPUT_LINE = 14,
    COL_HEADINGS = 15,
    COL_OB_BORDER = 16,
    COL_OB_ADDRESSES = 17,
    COL_OB_COLUMN_HEADINGS = 18,
    COL_OB_BOARD_NAMES = 19,
    COL_OB_CRASH = 20,
    COL_OB_NORMAL = 21,
    COL_OB_HOLD = 22,
    COL_OB_DIRECT = 23,
    COL_OB_POINT_DIR = 24,
    COL_MR_BORDER = 25,
    COL_MR_HEADINGS = 26,
    COL_MR_INFORMATION = 27,
    COL_MR_BOARD_NAMES = 28,
    COL_MR_PEOPLE = 29,
    COL_MR_ADDRESSES = 30,
    COL_MR_NUMBERS = 31,
    COL_MR_FLAGS = 32,
    COL_MR_DELETED = 33,
    COL_MR_KLUDGES = 34,
    COL_MR_TEXT = 35,
    COL_FV_BORDER = 36,
    COL_FV_INFORMATION = 37,
    COL_FV_FILE_NAMES = 38,
    COL_FV_DELETED = 39,
    COL_OB_SELECTION_BAR = 40,
    COL_NL_BORDER = 41,
    COL_NL_HEADING = 42,
    COL_NL_SELECT_BAR = 43,
    COL_NL_BOARD_NAMES = 44,
};

// A byte of the program's colour record (common/config.h); 7 without one.
uint8_t ui_colour(UiColour which);

// Zones and domains that exist in the outbound, in the order found; built
// when the manager starts. Net, node and point of each entry are 0.
// Process-wide: addr_fill_domain consults it (through its zone lookup) for
// every address the run reads, as it consults the configuration in force.
extern AddressList* zone_list;

// Sets the session's start zone (see Session).
void interactive_set_start(Session& session, int zone, const char* domain);
// True when a start zone was named; `out` then holds its Z:Z/0 address.
bool interactive_start_address(const Session& session, FtnAddress* out);

// The check the screens install for the waits on a mailer's busy flag:
// true when Esc was typed. The keys typed during the wait up to the Esc
// are used up, so none of them reaches the next screen.
bool esc_typed();

// Runs the interactive manager until it is left, and gives the terminal
// back with the banner printed as plain lines; pelto then ends with 0.
// `start_zone` and `start_domain` as interactive_set_start takes them.
void run_interactive(int start_zone = 0, const char* start_domain = nullptr);
// The manager's reporter (common/report.h), which pelto installs for it.
extern const Reporter kManagerReporter;
// All of it but the end of the process: interactive mode, zone list, main
// screen and menu, and the banner once the menu is left (tests).
void interactive_session(Session& session);

// Builds zone_list from the configured domains and, in the BinkleyTerm
// layout, the zone directories found on disk (any case). Replaces a list
// built before, and lets addr_fill_domain find a zone's domain in it.
void build_zone_list();

// The main menu's items on rows 1 to 9, with the screen each one opens.
struct MainMenuItem {
    const char* text;
    uint8_t hot_key;
    int32_t kind;  // a menu item kind (tui/menu.h)
    int32_t value;
    void (*action)(Session& session);
};
enum { MAIN_MENU_ITEMS = 9 };
extern const MainMenuItem kMainMenuItems[MAIN_MENU_ITEMS];

// The main screen (shaded background, status line, heading) and the main
// menu; main_menu returns when the user leaves it with Esc or Exit. Tests
// give the menu items of their own.
void open_main_screen();
void main_menu(Session& session, const MainMenuItem* items = kMainMenuItems);

// The status line of a list screen: the bottom screen row, in the Status
// Line colour, naming the screen's keys. Opened before the screen's own
// windows and closed (win_close) after them, it covers the main screen's
// line while the screen runs and gives it back afterwards.
Window* status_line_open(const char* keys);
// Writes `text` over the whole line, also while windows of the screen (and
// their shadows) lie above it.
void status_line_show(Window* line, const char* text);
// What was typed into a list's type-ahead: "<prompt><typed>" and, when no
// entry starts so, a note that none does; the keys again when `typed` is
// empty.
void status_line_typed(Window* line, const char* keys, const char* prompt, const char* typed,
                       bool found);
// The same for the type-ahead of a pick list (pick_set_typeahead): the
// line and its keys.
struct StatusKeys {
    Window* line;
    const char* keys;
};
void status_line_pick_typed(const StatusKeys& status, const char* typed, bool found);

// A Yes/No question in the current window: " Yes " at (column, row) and
// " No " six columns on, in `attribute` with Y and N in `hot_attribute`,
// the bar on Yes or No at the start; true when Yes was chosen.
bool ask_yes_no(int column, int row, int32_t attribute, int32_t hot_attribute, bool start_on_yes);

// Covers the main menu with background shade while a dialog runs; the
// dialog closes the cover with its last win_close.
void hide_main_menu();
// A framed box naming what the current dialog does; the caller closes it.
void status_box(const char* text);
// Shows a notice in a red box and waits for any key.
void message_box(const char* text);
// The same with a printf-style text (file names and reasons in failures).
void message_boxf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a text in UTF-8: one that names Linux files, each passed
// through utf8_display_name so that it shows as the UTF-8 it is.
void message_boxf_utf8(const char* format, ...) __attribute__((format(printf, 1, 2)));
