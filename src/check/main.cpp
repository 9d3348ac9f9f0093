// morvane-check: says what the menu will make of its INI file, before anyone reboots.
#include "base/files.h"
#include "base/program.h"
#include "base/trust.h"
#include "check/check.h"
#include "check/show.h"
#include "check/stdin_copy.h"
#include "config/menu_table.h"
#include "config/profile_path.h"
#include "config/settings.h"
#include "root/menu_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <getopt.h>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char* PROGRAM = CHECK_PROGRAM;
constexpr int STATUS_CLEAN = 0;
constexpr int STATUS_ERRORS = 1;
constexpr int STATUS_TROUBLE = 2;
static_assert(STATUS_USAGE == STATUS_TROUBLE, "a usage error is trouble too");

const char HELP[] =
    "Usage: morvane-check [--strict] [--show] [FILE]\n"
    "       morvane-check --programs [FILE]\n"
    "       morvane-check --help | --version\n"
    "\n"
    "Reads a Morvane.INI as the Morvane boot menu reads it, with the menu's own code, and\n"
    "says which lines will not do what they seem to, before anyone reboots.\n"
    "\n"
    "FILE is the INI file to check; '-' reads standard input. Without FILE it checks the\n"
    "file the menu beside it reads: Morvane.INI in the directory of the morvane-check\n"
    "program file, found through symbolic links as the menu finds its own (installed, the\n"
    "checker is /usr/lib/morvane/morvane-check and reads /usr/lib/morvane/Morvane.INI).\n"
    "Run as root, it opens FILE as the menu run as root does: only when the file, every\n"
    "directory above it and every link on the way can be changed by root alone.\n"
    "\n"
    "Options:\n"
    "  --strict   exit with status 1 on warnings too, not only on errors\n"
    "  --show     after the findings, print the menu as it will stand: the entry lines as\n"
    "             drawn, each entry's command (entry 1 is the shell, from this\n"
    "             environment), the countdown's real length and whether the menu waits\n"
    "             for a key after a command (to standard output)\n"
    "  --programs print, instead of any finding, each program the entries from 2 to 9\n"
    "             run, one a line, each once, as written (fsck, /sbin/fsck): the command\n"
    "             word of each simple command, after env, nice, nohup, sudo or timeout;\n"
    "             not the shell's builtins and reserved words, nor words it expands\n"
    "             ($, `, a glob); for an initramfs builder to copy them into the image\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "  --         end of options (for a FILE whose name starts with '-')\n"
    "\n"
    "Each finding is one line on standard error, FILE:LINE: error: MESSAGE (the menu will\n"
    "do clearly other than what the line says) or FILE:LINE: warning: MESSAGE (it takes\n"
    "the line, with a likely surprising effect); a clean file prints nothing. After three\n"
    "findings of one kind, one line says on how many more lines it stands. An entry whose\n"
    "command holds the console at boot is a warning: a systemctl that waits for a job\n"
    "(start, restart, isolate and the like without --no-block), or a systemd tool that\n"
    "opens a pager (journalctl, systemctl status, ... without --no-pager). The check\n"
    "reads at most 4 MiB, and at most 1 MiB past the line where the menu's last lookup\n"
    "ends, which the menu never reads past. The manual, morvane-check(1), lists every\n"
    "finding.\n"
    "\n"
    "Exit status:\n"
    "  0  no errors (with --strict: no errors and no warnings; with --programs: the file\n"
    "     was read, whatever it holds)\n"
    "  1  at least one error (with --strict: at least one error or warning)\n"
    "  2  a usage error, a file that cannot be opened or read, a file that goes on past\n"
    "     4 MiB with keys the menu still looks for, output that cannot be written, memory\n"
    "     run out, or an internal error: the checker's reading differs from the menu's own\n"
    "     loader (please report it)\n";
// The help's numbers.
static_assert(CHECK_LIMITS.most == 4 << 20 && CHECK_LIMITS.after_settled == 1 << 20);

int write_error = 0; // errno of the first write that failed; 0: none yet

void put(std::FILE* stream, const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() && write_error == 0) {
        write_error = errno != 0 ? errno : EIO;
    }
}

// Output that did not all reach its place fails the run, as it does for coreutils: a
// finding or a menu that was never seen must not pass for a clean check.
int finish_output(int status) {
    if (std::fclose(stdout) != 0 && write_error == 0) {
        write_error = errno != 0 ? errno : EIO;
    }
    if (std::ferror(stderr) != 0 && write_error == 0) {
        write_error = EIO;
    }
    if (write_error != 0) {
        std::fprintf(stderr, "%s: write error: %s\n", PROGRAM, std::strerror(write_error));
        return STATUS_TROUBLE;
    }
    return status;
}

struct Options {
    bool strict;
    bool show;
    bool programs;
    const char* file; // nullptr: the INI beside the program
};

int usage_error(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, message.c_str());
    std::fprintf(stderr, TRY_HELP_FORMAT, PROGRAM);
    return STATUS_USAGE;
}

// What getopt_long refused: `refused` is a short option (there are none), a long one's
// value when it was given a value it does not take, or 0 for a name that no option or
// more than one begins with, which `argument` then holds.
int option_error(const char* argument, int refused, const struct option* options) {
    std::string name = argument;
    name = name.substr(0, name.find('='));
    std::string matches;
    for (const struct option* known = options; known->name != nullptr; ++known) {
        std::string long_name = std::string("--") + known->name;
        if (refused != 0 && known->val == refused) {
            return usage_error("option '" + long_name + "' takes no value");
        }
        if (refused == 0 && long_name.rfind(name, 0) == 0) {
            matches += (matches.empty() ? "" : ", ") + long_name;
        }
    }
    if (refused != 0) {
        return usage_error("unknown option '-" + std::string(1, static_cast<char>(refused)) + "'");
    }
    if (matches.find(',') != std::string::npos) {
        return usage_error("option '" + name + "' is ambiguous: " + matches);
    }
    return usage_error("unknown option '" + std::string(argument) + "'");
}

// True when the options are good and a file is to be checked; else false, with the status
// to exit with (a usage error, or --help and --version done) in `*status`.
bool parse_options(int argc, char** argv, Options* options, int* status) {
    enum { OPTION_STRICT = 1, OPTION_SHOW, OPTION_PROGRAMS, OPTION_HELP, OPTION_VERSION };
    static const struct option LONG_OPTIONS[] = {
        {"strict", no_argument, nullptr, OPTION_STRICT},
        {"show", no_argument, nullptr, OPTION_SHOW},
        {"programs", no_argument, nullptr, OPTION_PROGRAMS},
        {"help", no_argument, nullptr, OPTION_HELP},
        {"version", no_argument, nullptr, OPTION_VERSION},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0; // the messages below, in the checker's own words
    int option = 0;
    while ((option = getopt_long(argc, argv, "", LONG_OPTIONS, nullptr)) != -1) {
        switch (option) {
        case OPTION_STRICT:
            options->strict = true;
            break;
        case OPTION_SHOW:
            options->show = true;
            break;
        case OPTION_PROGRAMS:
            options->programs = true;
            break;
        case OPTION_HELP:
            put(stdout, HELP);
            *status = STATUS_CLEAN;
            return false;
        case OPTION_VERSION: {
            char line[64];
            std::snprintf(line, sizeof line, VERSION_LINE_FORMAT, PROGRAM, VERSION);
            put(stdout, line);
            *status = STATUS_CLEAN;
            return false;
        }
        default:
            *status = option_error(argv[optind - 1], optopt, LONG_OPTIONS);
            return false;
        }
    }
    if (optind < argc) {
        options->file = argv[optind];
    }
    if (optind + 1 < argc) {
        *status = usage_error("only one FILE can be checked at a time");
        return false;
    }
    if (options->programs && (options->strict || options->show)) {
        *status = usage_error("--programs prints the programs alone: it takes neither --strict "
                              "nor --show");
        return false;
    }
    return true;
}

// Why the menu's opening rule did not open the file, as the checker words it.
std::string open_failure(const OpenError& error) {
    if (error.failure == OPEN_NOT_REGULAR) {
        return "not a regular file";
    }
    return std::strerror(error.system_error);
}

void explain_missing(const std::string& ini_path) {
    std::string shown = escaped_text(ini_path);
    std::vector<char> said(sizeof INI_UNOPENED_FORMAT + shown.size());
    std::snprintf(said.data(), said.size(), INI_UNOPENED_FORMAT, "", shown.c_str());
    std::fprintf(stderr,
                 "%s: the menu, finding no file it can open there, prints \"%s\", waits up to %d "
                 "seconds for a key, then shows the shell alone, counts down the built-in %d "
                 "seconds and does not wait after commands\n",
                 PROGRAM, said.data(), BUILT_IN_TIMEOUT_SECONDS, BUILT_IN_TIMEOUT_SECONDS);
}

// A file name as the findings print it: as it is when it prints as one line of text, else
// quoted with its control characters written as escapes, as a finding quotes a line.
std::string name_text(const std::string& name) {
    return escaped_text(name) == name ? name : quoted_text(name);
}

int check(const Options& options, int argc, char** argv) {
    std::string name;
    std::FILE* first = nullptr;  // read once through, as far as the check goes
    std::FILE* second = nullptr; // read again from the top
    StdinCopy stdin_copy = {nullptr, 0, ""};
    bool from_stdin = options.file != nullptr && std::strcmp(options.file, "-") == 0;
    if (from_stdin) {
        name = "<stdin>";
        StdinCopyFailure failure = StdinCopyFailure::UNREADABLE;
        int error = 0;
        if (!open_stdin_copy(&stdin_copy, &first, &failure, &error)) {
            if (failure == StdinCopyFailure::NO_COPY_FILE) {
                std::fprintf(
                    stderr, "%s: cannot make a file in %s to read standard input again: %s\n",
                    PROGRAM, escaped_text(stdin_copy.directory).c_str(), std::strerror(error));
            } else {
                std::fprintf(stderr, "%s: cannot read standard input: %s\n", PROGRAM,
                             std::strerror(error));
            }
            return STATUS_TROUBLE;
        }
        second = stdin_copy.copy;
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
            char directory[FULL_PATH_SIZE];
            if (find_ini_beside(full_path, ini_path, directory) != INI_BESIDE_FOUND) {
                std::fprintf(stderr,
                             "%s: cannot open the %s beside %s: its path is longer than the "
                             "%zu characters the menu can hold\n",
                             PROGRAM, INI_FILE_NAME, quoted_text(full_path).c_str(), PATH_SIZE - 1);
                // The menu names the path whole all the same.
                explain_missing(std::string(directory) + INI_FILE_NAME);
                return STATUS_TROUBLE;
            }
            name = ini_path;
        }
        // The menu's own opening rule: anything but a regular file cannot be opened, and
        // run as root, neither can a file that others could have changed.
        OpenError open_error = {OPEN_SYSTEM_ERROR, 0};
        char refusal[TRUST_REASON_SIZE];
        first = second = open_menu_file(name.c_str(), &open_error, refusal, sizeof refusal);
        if (first == nullptr && open_error.failure == OPEN_REFUSED) {
            std::fprintf(stderr, "%s: the menu, run as root, refuses %s: %s\n", PROGRAM,
                         quoted_text(name).c_str(), escaped_text(refusal).c_str());
            explain_missing(name);
        } else if (first == nullptr) {
            std::fprintf(stderr, "%s: cannot open %s: %s\n", PROGRAM, quoted_text(name).c_str(),
                         open_failure(open_error).c_str());
            explain_missing(name);
        }
    }

    CheckReport report;
    bool agrees = true;
    std::string difference;
    if (first != nullptr) {
        check_ini_file(first, second, CHECK_LIMITS, &report);
        if (report.read_error == 0 && report.settled) {
            agrees = agrees_with_menu(second, report, &difference);
        }
        std::fclose(first);
        if (second != first) {
            std::fclose(second);
        }
    } else {
        check_ini(std::string(), &report); // what the menu has without its file
    }
    if (report.read_error != 0) {
        if (stdin_copy.copy_error != 0) {
            std::fprintf(stderr, "%s: cannot copy standard input to a file in %s: %s\n", PROGRAM,
                         escaped_text(stdin_copy.directory).c_str(),
                         std::strerror(stdin_copy.copy_error));
        } else if (from_stdin) {
            std::fprintf(stderr, "%s: cannot read standard input: %s\n", PROGRAM,
                         std::strerror(report.read_error));
        } else {
            std::fprintf(stderr, "%s: cannot read %s: %s\n", PROGRAM, quoted_text(name).c_str(),
                         std::strerror(report.read_error));
        }
        return STATUS_TROUBLE;
    }
    if (!agrees) {
        std::fprintf(stderr,
                     "%s: internal error: the checker reads %s otherwise than the menu does; "
                     "please report this together with the file\n",
                     PROGRAM, difference.c_str());
        return STATUS_TROUBLE;
    }
    std::string shown = name_text(name);
    for (const CheckDiagnostic& diagnostic : report.diagnostics) {
        if (options.programs) {
            break; // the programs alone, for a script to read
        }
        // A sum is no finding on a line of its own: FILE: without a line.
        std::string line = diagnostic.repeats > 0 ? "" : ":" + std::to_string(diagnostic.line);
        put(stderr, shown + line + ": " + (diagnostic.error ? "error" : "warning") + ": " +
                        escaped_text(diagnostic.message) + "\n");
    }
    if (!report.settled) {
        put(stderr, std::string(PROGRAM) + ": " + shown + ": the check stops at line " +
                        std::to_string(report.stop_line) + ", after the first " +
                        std::to_string(CHECK_LIMITS.most >> 20) +
                        " MiB, and the menu reads on looking for " + report.still_looked_for +
                        ": what it takes from the rest is not known\n");
        return STATUS_TROUBLE;
    }
    if (options.show) {
        put(stdout, shown_menu(report));
    }
    if (first == nullptr) {
        return STATUS_TROUBLE;
    }
    if (options.programs) {
        std::string out;
        for (const std::string& program : report_programs(report)) {
            out += program + "\n";
        }
        put(stdout, out);
        return STATUS_CLEAN;
    }
    if (report.error_count > 0 || (options.strict && report.warning_count > 0)) {
        return STATUS_ERRORS;
    }
    return STATUS_CLEAN;
}

} // namespace

int main(int argc, char** argv) {
    int status = STATUS_TROUBLE;
    try {
        Options options = {false, false, false, nullptr};
        if (parse_options(argc, argv, &options, &status)) {
            status = check(options, argc, argv);
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", PROGRAM);
        status = STATUS_TROUBLE;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: internal error: %s\n", PROGRAM, failure.what());
        status = STATUS_TROUBLE;
    }
    return finish_output(status);
}
