// Command line and start-up checks of pelto.
#include "manager/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/address.h"
#include "common/config.h"
#include "common/version.h"
#include "netmail/message.h"
#include "platform/dirsearch.h"

void print_usage() {
    printf("Command line options :\n\n");
    printf("        PACK     : Pack the matrix mail area, and schedule events\n");
    printf("        SCHEDULE : Schedule events with no mail pack\n");
    printf("        MATRIX   : Just pack matrix mail area, no schedule\n");
    printf("        LIST     : List the outbound (--json: as JSON)\n");
    printf("        /ignore  : Ignore time marker on NetMail (not used for SCHEDULE)\n");
    printf("        /?       : This help screen\n\n\n");
    printf("To invoke the interactive manager : \n\n");
    printf("\t\tpelto [zone [domain]]\n\n");
    printf("Will start up in the required zone and domain combination\n");
}

// The interactive manager is chosen with no arguments or when the first argument starts with a
// digit (a zone, as in "pelto 2 fidonet"), which is the same test as the digit branch of
// parse_command_line.
bool wants_interactive(int argc, char** argv) {
    return argc < 2 || (argv[1][0] >= '0' && argv[1][0] <= '9');
}

int parse_command_line(int argc, char** argv, RunOptions& run_options) {
    // Every field is reset first, since main calls this twice (the second time under the banner),
    // so no flag from the first pass carries over.
    run_options = RunOptions{};
    if (argc < 2) {
        run_options.interactive = 1;
        return -1;
    }
    const char* first = argv[1];
    // Linux habits: --help and -h ask for the usage text as "/?" does.
    if (strcmp(first, "/?") == 0 || strcmp(first, "--help") == 0 || strcmp(first, "-h") == 0) {
        // Returning 0 makes main end right there with exit code 0, after only the usage text.
        print_usage();
        return 0;
    }
    if (strcmp(first, "--version") == 0) {
        printf("Pelto %s\n", pelto_version());
        return 0;
    }
    if (text_iequal(first, "pack")) {
        run_options.pack = 1;
    } else if (text_iequal(first, "schedule")) {
        run_options.schedule = 1;
    } else if (text_iequal(first, "matrix")) {
        run_options.matrix = 1;
    } else if (text_iequal(first, "list")) {
        run_options.list = 1;
        // A value of 2 makes main ask list_run for JSON; any other second word is refused with
        // exit code 1.
        if (argc > 2 && strcmp(argv[2], "--json") == 0) {
            run_options.list = 2;
        } else if (argc > 2) {
            // A script must not take a mistyped option for an empty outbound.
            fprintf(stderr, "Unknown command line option : %s\n", argv[2]);
            return 1;
        }
        // A list returns here, so words after "--json" are not looked at and "/ignore" is never
        // read for it.
        return -1;
    } else if (first[0] >= '0' && first[0] <= '9') {
        // The zone and domain that may follow are not options.
        run_options.interactive = 1;
        return -1;
    } else {
        // An unknown first word is only reported: the run goes on with no mode flag set, and the
        // second word is still checked.
        printf("Unknown command line option : %s\n", first);
    }
    if (argc > 2) {
        // "/ignore" is matched in any case and only as the second word, after pack, schedule,
        // matrix or an unknown first word.
        if (text_iequal(argv[2], "/ignore")) {
            run_options.ignore_marker = 1;
        } else {
            printf("Unknown command line option : %s\n", argv[2]);
            // An unknown second word ends pelto with exit code 0, after the message.
            return 0;
        }
    }
    return -1;
}

// A search is opened only to learn whether at least one entry matches, and it is closed at once;
// attributes 0 asks for a plain file.
static bool found(const char* pattern, int attributes) {
    DirEntry entry;
    if (dir_first(pattern, &entry, attributes) != 0) return false;
    dir_close(&entry);
    return true;
}

// The outbound of a domain is its configured directory or that name with
// the zone as three hexadecimal digits (zone 2 gives .002).
static bool outbound_exists(const DomainEntry* d) {
    if (found(d->outbound, DIR_ATTR_DIRECTORY)) return true;
    char zone[4];
    // Masking keeps the zone within three hex digits, so zone 4098 (0x1002) gives the same
    // extension as zone 2.
    hex_format(static_cast<unsigned>(d->zone) & 0xFFF, zone, 3);
    std::string with_zone = std::string(d->outbound) + "." + zone;
    return found(with_zone.c_str(), DIR_ATTR_DIRECTORY);
}

int start_up(const RunOptions& run_options) {
    // For list, each message goes to standard error, so standard output carries nothing but the
    // list.
    FILE* messages = run_options.list ? stderr : stdout;
    config_record = new (std::nothrow) ConfigRecord{};
    colour_record = new (std::nothrow) uint8_t[CFG_COLOURS]{};
    // Out of memory ends start-up with code 1 and no message.
    if (!config_record || !colour_record) return 1;
    int rc = cfg_read(config_record, colour_record, "Pelto.Cfg");
    if (rc == CFG_ERR_VERSION) {
        fprintf(messages, "Old version of PELTO.CFG : Please run PLConv to correct.\n");
        return 1;
    }
    if (rc == CFG_ERR_READ || rc == CFG_ERR_DAMAGED) {
        fprintf(messages, "Unable to read %s: %s : Exiting with error level 1.\n", cfg_last_path(),
                cfg_read_reason());
        return 1;
    }
    // Any other failure code from cfg_read gets this generic text.
    if (rc != CFG_OK) {
        fprintf(messages, "Unable to open PELTO.CFG : Exiting with error level 1.\n");
        return 1;
    }
    // The configuration is made current before any message is read, because the kludge reader
    // looks it up through cfg_current.
    cfg_set_current(config_record);
    FtnAddress main_address;
    if (!alist_first(config_record->system, &main_address)) {
        fprintf(messages, "No Main address defined.  Terminating\n\n");
        return 3;
    }
    if (!found(config_record->matrix_dir, DIR_ATTR_DIRECTORY)) {
        fprintf(messages, "Unable to open Matrix Mail directory.  Exiting with error code 2\n");
        return 2;
    }
    msg_init(config_record->matrix_dir);
    std::string nodelist = std::string(config_record->nodelist_dir) + "/NODEX.DAT";
    // A missing nodelist index is only a warning, and only for the interactive manager. Standard
    // output is flushed so the warning shows during the two-second pause.
    if (!found(nodelist.c_str(), 0) && run_options.interactive) {
        fprintf(messages, "Warning - Unable to open Version7 Nodelist.\n");
        fflush(stdout);
        wait_seconds(2);
    }
    // With adept set, no outbound directory is checked. Otherwise the first domain with neither
    // its plain nor its zone-suffixed outbound ends start-up with code 2.
    if (!config_record->adept) {
        for (const DomainEntry* d = config_record->domains; d; d = d->next) {
            if (!outbound_exists(d)) {
                fprintf(messages, "Unable to open %s outbound. Exiting - error level 2\n", d->name);
                return 2;
            }
        }
    }
    return 0;
}
