#include "base/program.h"
#include "base/report.h"
#include "base/text.h"
#include "consoles/consoles.h"
#include "menu/session.h"
#include "menu/way_out.h"
#include "terminal/terminal.h"

#include <cstdio>
#include <cstring>
#include <getopt.h>

namespace {

constexpr const char* PROGRAM = MENU_PROGRAM;

const char HELP[] =
    "Usage: morvane [--console[=DEVICE[,DEVICE...]]] [--hold-kernel-messages]\n"
    "               [--rescue-shell]\n"
    "       morvane --help | --version\n"
    "\n"
    "The Morvane boot menu: shows the commands of the Morvane.INI beside the program,\n"
    "counts its timeout down, runs the chosen command, and exits with status 0 on 0,\n"
    "Escape or the end of the countdown, so that booting goes on.\n"
    "\n"
    "Without --console the menu runs on this terminal (standard input and output).\n"
    "\n"
    "Options:\n"
    "  --console=DEVICE,...    the menu on each terminal named (/dev/ttyS0, ttyS0, /dev/tty1,\n"
    "                          /dev/pts/3); one countdown for all, and the first 0, Escape\n"
    "                          or digit with a command on any of them decides: the others\n"
    "                          end, a command runs on the terminal where it was chosen;\n"
    "                          given again, the terminals of each are served\n"
    "  --console               the same on every console the kernel writes to\n"
    "                          (/proc/consoles), at most 16\n"
    "  --hold-kernel-messages  while the menu is up, only emergencies of the kernel reach\n"
    "                          the consoles (the rest stays in its log, for dmesg); the\n"
    "                          level found is put back on every way out\n"
    "  --rescue-shell          entry 1 asks for the root password, as the rescue shell\n"
    "                          does: it runs sulogin on the menu's own terminal (Ctrl+D,\n"
    "                          or 60 seconds without an answer, bring the menu back); with\n"
    "                          the root account locked the shell is refused, unless\n"
    "                          SYSTEMD_SULOGIN_FORCE=1 is set; for the boot files\n"
    "  --help                  print this help and exit\n"
    "  --version               print the version and exit\n"
    "\n"
    "Exit status: 0 on every regular end, 2 for a usage error. See morvane(8).\n";

// "morvane: WHAT 'ARGUMENT'...", the argument escaped, and the hint; no dynamic memory in
// the menu program.
int usage_error(const char* what, const char* argument, const char* after) {
    static char shown[ESCAPED_NAME_SIZE];
    escape_name(argument, shown, sizeof shown);
    std::fprintf(stderr, "%s: %s%s%s\n", PROGRAM, what, shown, after);
    std::fprintf(stderr, TRY_HELP_FORMAT, PROGRAM);
    return STATUS_USAGE;
}

// Whether a --console list holds a name: anything but commas and blanks.
bool names_a_terminal(const char* list) {
    return list[std::strspn(list, ", \t")] != '\0';
}

// Returns -1 when the options are good, else the status to exit with.
int parse_options(int argc, char** argv, SessionOptions* options) {
    enum { OPTION_CONSOLE = 1, OPTION_HOLD, OPTION_RESCUE, OPTION_HELP, OPTION_VERSION };
    static const struct option LONG_OPTIONS[] = {
        {"console", optional_argument, nullptr, OPTION_CONSOLE},
        {"hold-kernel-messages", no_argument, nullptr, OPTION_HOLD},
        {"rescue-shell", no_argument, nullptr, OPTION_RESCUE},
        {"help", no_argument, nullptr, OPTION_HELP},
        {"version", no_argument, nullptr, OPTION_VERSION},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    int option = 0;
    while ((option = getopt_long(argc, argv, "", LONG_OPTIONS, nullptr)) != -1) {
        switch (option) {
        case OPTION_CONSOLE:
            // Each one's terminals are served, the kernel's for one without a list: a unit
            // that adds a console by a second option loses none.
            if (optarg != nullptr && !names_a_terminal(optarg)) {
                return usage_error("--console=", optarg, " names no terminal");
            }
            if (options->console_list_count == CONSOLE_OPTIONS_MAX) {
                static_assert(CONSOLE_OPTIONS_MAX == 16, "said in the message");
                return usage_error("--console is given more than 16 times", "", "");
            }
            options->console_lists[options->console_list_count++] = optarg;
            break;
        case OPTION_HOLD:
            options->hold_kernel_messages = true;
            break;
        case OPTION_RESCUE:
            options->rescue_shell = true;
            break;
        case OPTION_HELP:
            std::fputs(HELP, stdout);
            return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : STATUS_USAGE;
        case OPTION_VERSION:
            std::printf(VERSION_LINE_FORMAT, PROGRAM, VERSION);
            return 0;
        default:
            if (optopt != 0 && optopt != OPTION_HOLD && optopt != OPTION_RESCUE &&
                optopt != OPTION_HELP && optopt != OPTION_VERSION) {
                char option_text[3] = {'-', static_cast<char>(optopt), '\0'};
                return usage_error("unknown option '", option_text, "'");
            }
            for (const struct option* known = LONG_OPTIONS; optopt != 0 && known->name; ++known) {
                if (known->val == optopt) {
                    return usage_error("option '--", known->name, "' takes no value");
                }
            }
            return usage_error("unknown or ambiguous option '", argv[optind - 1], "'");
        }
    }
    if (optind < argc) {
        return usage_error("unexpected argument '", argv[optind], "'");
    }
    return -1;
}

// Problems found on the way (a console that cannot be used, a run directory refused) go
// where the program's errors go.
void tell_on_standard_error(const char* text) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, text);
}

} // namespace

int main(int argc, char** argv) {
    set_problem_teller(tell_on_standard_error);
    SessionOptions options;
    options.program_path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    int status = argc > 1 ? parse_options(argc, argv, &options) : -1;
    if (status >= 0) {
        return status;
    }
    run_menu_session(options);
}
