// Screens that are not part of this build yet: each says so and returns.
// A screen's real definition replaces its line here.
#include "interactive/interactive.h"
#include "interactive/screens.h"

namespace {

void not_yet(const char* what) { message_boxf(" %s is not part of this build yet ", what); }

}  // namespace

void poll_node() { not_yet("Poll Node"); }
void directories_menu() { not_yet("Directories"); }
void create_progress() { not_yet("Progress"); }
void progress_screen(OutboundEntry*) { not_yet("The progress screen"); }
