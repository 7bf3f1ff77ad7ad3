// The interactive outbound manager of pelto: started without a batch
// command, it owns the whole screen until the user leaves it.
#pragma once

// Runs the interactive manager and ends the process with exit code 0.
[[noreturn]] void run_interactive();
