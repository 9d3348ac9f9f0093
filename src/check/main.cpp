// morvane-check: says what the menu will make of its INI file, before anyone reboots.
#include "check/check.h"
#include "config/profile_path.h"
#include "config/settings.h"
#include "console/console.h"
#include "menu/menu.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

constexpr const char PROGRAM[] = "morvane-check";
constexpr const char VERSION[] = "1.0";
constexpr int STATUS_CLEAN = 0;
constexpr int STATUS_ERRORS = 1;
constexpr int STATUS_TROUBLE = 2;

const char HELP[] =
    "Usage: morvane-check [--strict] [--show] [FILE]\n"
    "       morvane-check --help | --version\n"
    "\n"
    "Reads a Morvane.INI as the Morvane boot menu reads it, with the menu's own code, and\n"
    "says which lines will not do what they seem to, before anyone reboots.\n"
    "\n"
    "FILE is the INI file to check; '-' reads standard input. Without FILE it checks the\n"
    "file the menu beside it reads: Morvane.INI in the directory of the morvane-check\n"
    "program file, found through symbolic links as the menu finds its own (installed, the\n"
    "checker is /usr/lib/morvane/morvane-check and reads /usr/lib/morvane/Morvane.INI).\n"
    "\n"
    "Options:\n"
    "  --strict   exit with status 1 on warnings too, not only on errors\n"
    "  --show     after the diagnostics, print the menu as it will stand: the entry lines\n"
    "             as drawn (entry 1 is the shell: COMSPEC, else SHELL, else /bin/sh, from\n"
    "             this environment), each entry's command, the countdown's real length and\n"
    "             whether the menu waits for a key after a command (to standard output)\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "  --         end of options (for a FILE whose name starts with '-')\n"
    "\n"
    "Every finding goes to standard error, one line each, in the form editors and CI tools\n"
    "read (standard input is named <stdin>); a clean file prints nothing:\n"
    "  FILE:LINE: error: MESSAGE    the menu will do clearly other than what the line says\n"
    "  FILE:LINE: warning: MESSAGE  the menu takes the line, with a likely surprising effect\n"
    "\n"
    "Errors:\n"
    "  - a line that looks like a key but is never read as one: other case (menu4=,\n"
    "    timeout=), blanks before the key or before '=', no '=', a misspelt key\n"
    "    (Timout=, Menue3=), Menu0= or Menu10= and up\n"
    "  - Menu1=: ignored, entry 1 is always the shell\n"
    "  - a key given again: the later line is never read (the message names the line\n"
    "    that wins)\n"
    "  - Timeout= or Pause= with nothing after it: the menu stops looking for that key\n"
    "    there and keeps its built-in value (15 seconds, OFF), so a later line is never\n"
    "    read\n"
    "  - Timeout= that is not a number (the line is passed over)\n"
    "  - Timeout= below 0 or above 6553: the countdown counts tenths of a second in 16\n"
    "    bits and wraps (7200 waits 646.4 seconds, 6554 less than half a second)\n"
    "  - Pause= other than ON or OFF (any case): the built-in OFF is kept\n"
    "  - an entry left out whole: a title over 79 characters, a command over 127 with its\n"
    "    line end, a NUL byte on the line, a line over 255 characters, nothing before '!'\n"
    "  - a line over 255 characters whose piece from column 256 (511, ...) begins with a\n"
    "    key: the menu reads that piece as a line of its own\n"
    "  - a key after a carriage return without a line feed, or after a byte order mark\n"
    "    at the start of the file: the menu does not read it as a key\n"
    "  - a file in UTF-16, whose keys the menu never finds\n"
    "\n"
    "Warnings:\n"
    "  - an entry without '!' (shown, but its number only beeps, and an empty line\n"
    "    follows it), with nothing after '!' (runs an empty command line, or beeps at the\n"
    "    end of the file), or an empty MenuN= line\n"
    "  - a title too wide for an 80-column screen beside its number (69 characters fit)\n"
    "  - a title that is not valid UTF-8\n"
    "  - Timeout=0 (no wait at all), text after the Timeout number or the Pause word\n"
    "  - a line over 255 characters (read in pieces of 255)\n"
    "  - a Ctrl-Z before the last byte, a carriage return without a line feed, a NUL byte\n"
    "  - unknown keys, section headings and other lines that are neither keys nor comments\n"
    "    (a comment starts with ';' in the first column)\n"
    "\n"
    "A file that cannot be opened (missing, unreadable, a directory or anything but a\n"
    "regular file) gives 'morvane-check: cannot open 'FILE': reason' and what the menu does\n"
    "then: it prints that it could not open its INI file, waits for a key, and shows the\n"
    "shell alone with the built-in 15-second countdown.\n"
    "\n"
    "Exit status:\n"
    "  0  no errors (with --strict: no errors and no warnings)\n"
    "  1  at least one error (with --strict: at least one error or warning)\n"
    "  2  a usage error, a file that cannot be opened or read, or an internal error: the\n"
    "     checker's reading differs from the menu's own loader (please report it)\n";

struct Options {
    bool strict;
    bool show;
    const char* file; // nullptr: the INI beside the program
};

int usage_error(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", PROGRAM,
                 message.c_str(), PROGRAM);
    return STATUS_TROUBLE;
}

// Returns -1 when the options are good, else the status to exit with.
int parse_options(int argc, char** argv, Options* options) {
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (!options_ended && argument == "--") {
            options_ended = true;
        } else if (!options_ended && argument == "--help") {
            std::fputs(HELP, stdout);
            return STATUS_CLEAN;
        } else if (!options_ended && argument == "--version") {
            std::printf("%s (Morvane) %s\n", PROGRAM, VERSION);
            return STATUS_CLEAN;
        } else if (!options_ended && argument == "--strict") {
            options->strict = true;
        } else if (!options_ended && argument == "--show") {
            options->show = true;
        } else if (!options_ended && argument.size() > 1 && argument[0] == '-') {
            return usage_error("unknown option '" + argument + "'");
        } else if (options->file != nullptr) {
            return usage_error("only one FILE can be checked at a time");
        } else {
            options->file = argv[i];
        }
    }
    return -1;
}

bool read_all(std::FILE* file, std::string* bytes) {
    char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes->append(buffer, count);
    }
    return std::ferror(file) == 0;
}

std::string open_failure(const char* path, int error) {
    struct stat info;
    if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        return S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    }
    return std::strerror(error);
}

void explain_missing(const std::string& ini_path) {
    std::fprintf(stderr,
                 "%s: the menu, finding no file it can open there, prints \"Could not open "
                 "INI-File %s! Working with defaults...\", waits for a key, then shows the "
                 "shell alone, counts down the built-in %d seconds and does not wait after "
                 "commands\n",
                 PROGRAM, ini_path.c_str(), BUILT_IN_TIMEOUT_SECONDS);
}

// A text as one printable line: control characters written as escapes.
std::string printable(const char* text) {
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        unsigned char byte = static_cast<unsigned char>(*c);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte < 32 && byte != '\t') {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            out += code;
        } else {
            out += *c;
        }
    }
    return out;
}

void show(const CheckReport& report) {
    std::memcpy(menu_table, report.entries, sizeof menu_table);
    set_shell_entry(); // the menu's own routine, so slot 1 is what the menu will run
    std::printf("The menu as it will stand:\n\n");
    char line[MENU_LINE_SIZE];
    for (int slot = 1; slot < MENU_SLOTS; ++slot) {
        if (menu_table[slot].title[0] != '\0') {
            format_entry_line(line, sizeof line, slot);
            std::fputs(line, stdout);
        }
    }
    std::fputs(MENU_EXIT_LINES, stdout);
    std::printf("Commands:\n");
    for (int slot = 1; slot < MENU_SLOTS; ++slot) {
        const MenuEntry& entry = menu_table[slot];
        if (entry.title[0] == '\0') {
            continue;
        }
        std::string command = entry.command;
        if (slot == 1) {
            const char* source = shell_variable();
            command = printable(entry.command) + " (the shell, from " +
                      (source != nullptr ? source : "neither COMSPEC nor SHELL") + ")";
        } else if (command.empty()) {
            command = "none: the key only beeps";
        } else if (command == "\n") {
            command = "an empty command line";
        } else {
            if (command.back() == '\n') {
                command.pop_back();
            }
            command = printable(command.c_str());
        }
        std::printf("\t%d: %s\n", slot, command.c_str());
    }
    std::uint16_t ticks = ticks_for_timeout(report.timeout_seconds);
    if (ticks == 0) {
        std::printf("Countdown: none, the boot goes on at once");
    } else {
        std::printf("Countdown: %u", ticks / 10u);
        if (ticks % 10 != 0) {
            std::printf(".%u", ticks % 10u);
        }
        std::printf(" seconds");
    }
    if (report.timeout_seconds < 0 || report.timeout_seconds > LONGEST_TIMEOUT_SECONDS) {
        std::printf(" (Timeout=%d wraps)", report.timeout_seconds);
    }
    std::printf("\nPause after commands: %s\n", report.pause_after_command == 1
                                                    ? "ON, a key is awaited after each command"
                                                    : "OFF");
}

} // namespace

int main(int argc, char** argv) {
    Options options = {false, false, nullptr};
    int status = parse_options(argc, argv, &options);
    if (status >= 0) {
        return status;
    }

    std::string name;
    std::string bytes;
    bool opened = true;
    if (options.file != nullptr && std::strcmp(options.file, "-") == 0) {
        name = "<stdin>";
        if (!read_all(stdin, &bytes)) {
            std::fprintf(stderr, "%s: cannot read standard input: %s\n", PROGRAM,
                         std::strerror(errno));
            return STATUS_TROUBLE;
        }
    } else {
        char ini_path[PATH_SIZE];
        if (options.file != nullptr) {
            name = options.file;
        } else {
            char full_path[FULL_PATH_SIZE];
            if (!get_program_full_path(argc > 0 ? argv[0] : "", full_path, sizeof full_path)) {
                std::fprintf(stderr,
                             "%s: cannot find its own program file, and so not the INI "
                             "file beside it; name the FILE to check\n",
                             PROGRAM);
                return STATUS_TROUBLE;
            }
            if (!make_profile_path(ini_path, full_path, INI_FILE_NAME)) {
                std::fprintf(stderr,
                             "%s: cannot open the %s beside '%s': its path is longer than the "
                             "255 characters the menu can hold\n",
                             PROGRAM, INI_FILE_NAME, full_path);
                explain_missing("");
                return STATUS_TROUBLE;
            }
            name = ini_path;
        }
        // The menu's own opening rule: anything but a regular file cannot be opened.
        std::FILE* file = open_regular_file(name.c_str());
        if (file == nullptr) {
            int error = errno;
            std::fprintf(stderr, "%s: cannot open '%s': %s\n", PROGRAM, name.c_str(),
                         open_failure(name.c_str(), error).c_str());
            explain_missing(name);
            opened = false;
        } else {
            bool read = read_all(file, &bytes);
            int error = errno;
            std::fclose(file);
            if (!read) {
                std::fprintf(stderr, "%s: cannot read '%s': %s\n", PROGRAM, name.c_str(),
                             std::strerror(error));
                explain_missing(name);
                opened = false;
                bytes.clear();
            }
        }
    }

    CheckReport report;
    check_ini(bytes, &report);
    std::string difference = compare_with_menu(bytes, report);
    if (!difference.empty()) {
        std::fprintf(stderr,
                     "%s: internal error: the checker reads %s otherwise than the menu does; "
                     "please report this together with the file\n",
                     PROGRAM, difference.c_str());
        return STATUS_TROUBLE;
    }
    for (const CheckDiagnostic& diagnostic : report.diagnostics) {
        std::fprintf(stderr, "%s:%d: %s: %s\n", name.c_str(), diagnostic.line,
                     diagnostic.error ? "error" : "warning",
                     printable(diagnostic.message.c_str()).c_str());
    }
    std::fflush(stderr);
    if (options.show) {
        show(report);
    }
    if (!opened) {
        return STATUS_TROUBLE;
    }
    if (report.error_count > 0 || (options.strict && report.warning_count > 0)) {
        return STATUS_ERRORS;
    }
    return STATUS_CLEAN;
}
