// The judge of an entry's command: the commands that hold the console at boot.
#include "check/judges.h"

#include "check/shell_words.h"
#include "check/wording.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace checker {

namespace {

// systemctl's options that take a value, as systemctl(1) of systemd 252 lists them.
const OptionSyntax SYSTEMCTL_SYNTAX = {
    "tpPsHMno", "type property state signal host machine lines output root image image-policy "
                "job-mode kill-whom kill-who kill-value what message timestamp preset-mode "
                "boot-loader-menu boot-loader-entry reboot-argument legend check-inhibitors "
                "drop-in when"};

// systemctl verbs that wait for the job they queue, unless --no-block: those that put a
// target in place of the boot's, and those that start units (enable, reenable and unmask
// with --now). A reboot, a power-off, a stop and a mask wait for nothing the menu holds.
constexpr const char SWITCHING_VERBS[] = "isolate default rescue emergency";

constexpr const char STARTING_VERBS[] = "start restart try-restart reload-or-restart "
                                        "try-reload-or-restart reload-or-try-restart "
                                        "force-reload condrestart";
constexpr const char STARTING_WITH_NOW_VERBS[] = "enable reenable unmask";

// A systemd tool that shows its output in a pager when that output is a terminal (their
// manuals and sources, systemd 252): its options, whether it pages when given no verb, the
// verbs that page (nullptr: any use), and the options that make it print without one.
struct PagingTool {
    std::string_view name;
    OptionSyntax syntax;
    bool bare;
    const char* verbs;
    const char* without_pager;
};

const PagingTool PAGING_TOOLS[] = {
    {"journalctl",
     {"MDSUcutpgoF",
      "machine directory file root image namespace since until cursor after-cursor cursor-file "
      "unit user-unit identifier priority facility grep output output-fields interval "
      "verify-key field vacuum-size vacuum-time vacuum-files"},
     true,
     nullptr,
     // Following, and the actions that print a line or two if anything.
     "-f --follow -F --field -N --fields --flush --rotate --sync --vacuum-size --vacuum-time "
     "--vacuum-files --verify --disk-usage --header --new-id128 --setup-keys --update-catalog "
     "--relinquish-var --smart-relinquish-var"},
    {"systemctl", SYSTEMCTL_SYNTAX, true,
     "list-units list-automounts list-sockets list-timers list-unit-files list-dependencies "
     "list-jobs list-machines status show cat help show-environment",
     ""},
    {"loginctl",
     {"psnoHM", "property kill-whom signal lines output host machine"},
     true,
     "list-sessions session-status show-session list-users user-status show-user list-seats "
     "seat-status show-seat",
     ""},
    {"machinectl",
     {"psnoHME",
      "property kill-whom signal uid lines output host machine setenv format max-addresses "
      "verify"},
     true,
     "list status show list-images image-status show-image",
     ""},
    {"networkctl", {"n", "lines json"}, true, "list status lldp label", ""},
    {"coredumpctl",
     {"FoDSUAn",
      "field output directory since until file debugger debugger-arguments root image json"},
     true,
     "list info",
     ""},
    {"busctl",
     {"HM", "address match size timeout expect-reply auto-start "
            "allow-interactive-authorization augment-creds watch-bind destination host "
            "machine json"},
     true,
     "list status tree introspect",
     ""},
    {"timedatectl", {"pHM", "property host machine"}, false, "list-timezones", ""},
    {"localectl",
     {"HM", "host machine"},
     false,
     "list-locales list-keymaps list-x11-keymap-models list-x11-keymap-layouts "
     "list-x11-keymap-variants list-x11-keymap-options",
     ""},
    {"systemd-analyze",
     {"HM", "root image man generators recursive-errors offline threshold security-policy json "
            "iterations base-time unit fuzz from-pattern to-pattern host machine"},
     false,
     "blame cat-config",
     ""},
};

// Whether the environment a tool gets turns its pager off: SYSTEMD_PAGER, else PAGER, empty
// or cat, as systemd reads them; or TERM=dumb.
bool pager_turned_off(const std::map<std::string, std::string>& environment) {
    auto value = [&](const char* name) -> const std::string* {
        auto found = environment.find(name);
        return found == environment.end() ? nullptr : &found->second;
    };
    const std::string* term = value("TERM");
    if (term != nullptr && *term == "dumb") {
        return true;
    }
    const std::string* pager = value("SYSTEMD_PAGER");
    pager = pager != nullptr ? pager : value("PAGER");
    if (pager == nullptr) {
        return false;
    }
    std::size_t start = pager->find_first_not_of(" \t\n");
    std::string first =
        start == NONE ? "" : pager->substr(start, pager->find_first_of(" \t\n", start) - start);
    return first.empty() || first == "cat";
}

void set_variable(std::map<std::string, std::string>* variables, const std::string& assignment) {
    std::size_t equals = assignment.find('=');
    (*variables)[assignment.substr(0, equals)] = assignment.substr(equals + 1);
}

} // namespace

void check_command(int index, int slot, const std::string& command, int line, Findings* findings) {
    std::map<std::string, std::string> variables; // the shell's own, and those exported
    std::map<std::string, std::string> exported;
    int count = 0; // each command's finding is a kind of its own
    std::string entry = "entry " + std::to_string(slot);
    for (const ShellCommand& simple : split_commands(command)) {
        if (simple.words.empty()) {
            for (const std::string& assignment : simple.assignments) {
                set_variable(&variables, assignment);
                if (exported.count(assignment.substr(0, assignment.find('='))) != 0) {
                    set_variable(&exported, assignment);
                }
            }
            continue;
        }
        Run run = resolve_run(simple);
        if (run.command == NONE || simple.expanded[run.command] || simple.background) {
            continue; // nothing known run, or the menu comes back without waiting for it
        }
        const std::vector<std::string>& words = simple.words;
        if (words[run.command] == "export") {
            for (std::size_t k = run.command + 1; k < words.size(); ++k) {
                auto known = variables.find(words[k]);
                if (is_name_assignment(words[k])) {
                    set_variable(&variables, words[k]);
                    set_variable(&exported, words[k]);
                } else if (known != variables.end()) {
                    exported[known->first] = known->second;
                }
            }
            continue;
        }
        std::map<std::string, std::string> environment = exported;
        for (const std::string& assignment : run.assignments) {
            set_variable(&environment, assignment);
        }
        std::string_view name = program_name(words[run.command]);
        std::string written = command.substr(simple.begin, simple.end - simple.begin);
        if (name == "systemctl") {
            Arguments arguments = read_arguments(words, run.command + 1, SYSTEMCTL_SYNTAX, false);
            std::string verb = arguments.operands.empty() ? "" : words[arguments.operands[0]];
            bool switching = listed(SWITCHING_VERBS, verb);
            bool starting =
                listed(STARTING_VERBS, verb) ||
                (listed(STARTING_WITH_NOW_VERBS, verb) && has_option(arguments, "--now"));
            if ((switching || starting) && !has_option(arguments, "--no-block")) {
                // Rescue and emergency mode stop the menu's unit rather than wait for it.
                std::string target = verb;
                if (verb == "isolate" && arguments.operands.size() > 1) {
                    target = words[arguments.operands[1]];
                    target = target.substr(0, target.rfind(".target"));
                }
                bool stops_menu = target == "rescue" || target == "emergency";
                std::size_t after = simple.word_ends[run.command] - simple.begin;
                std::string fixed =
                    written.substr(0, after) + " --no-block" + written.substr(after);
                std::string why =
                    stops_menu ? ", which waits for " + target +
                                     " mode, and that stops the menu first: the menu ends by the "
                                     "signal in the middle of the command, not by itself"
                    : switching ? ", which waits for the boot, and the boot waits for the menu: "
                                  "the console holds until Ctrl+C"
                                : ", which waits for the unit to start, and a unit ordered after "
                                  "the menu waits for the menu: the console holds until Ctrl+C";
                add(findings, line, false,
                    entry + " runs " + quoted_text(written) + why + "; write " + quoted_text(fixed),
                    Kind{FindingKind::COMMAND_WAITS, index, ++count});
                continue;
            }
        }
        for (const PagingTool& tool : PAGING_TOOLS) {
            if (name != tool.name || simple.output_elsewhere || pager_turned_off(environment)) {
                continue;
            }
            Arguments arguments = read_arguments(words, run.command + 1, tool.syntax, false);
            bool pages =
                arguments.operands.empty()
                    ? tool.bare
                    : tool.verbs == nullptr || listed(tool.verbs, words[arguments.operands[0]]);
            bool quiet =
                has_option(arguments, "--no-pager") || has_option(arguments, tool.without_pager);
            if (pages && !quiet) {
                add(findings, line, false,
                    entry + " runs " + quoted_text(written) +
                        ", which opens a pager on the console: with more than a screenful, the "
                        "menu comes back only after q; add --no-pager",
                    Kind{FindingKind::COMMAND_PAGES, index, ++count});
            }
        }
    }
}

} // namespace checker
