#include "menu/session.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"
#include "command/command.h"
#include "config/profile_path.h"
#include "config/settings.h"
#include "consoles/consoles.h"
#include "consoles/kernel_log.h"
#include "menu/menu.h"
#include "menu/way_out.h"
#include "root/record.h"
#include "root/rescue.h"
#include "terminal/key_decode.h"
#include "terminal/terminal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

std::int32_t last_key = 0;

namespace {

constexpr std::uint16_t COUNTDOWN_COLUMN = 27;
constexpr int KEY_DIGIT_0 = '0';
constexpr int KEY_DIGIT_1 = '1';
constexpr int KEY_DIGIT_9 = '9';

std::uint16_t saved_row = 0;
std::uint16_t saved_column = 0;

// One pass of the countdown loop, one tick of the countdown.
constexpr long TICK_MS = 100;

// The countdown number on the screen now, so that it is written only when it changes; -1
// after a redraw or when the screen may have been written over.
int shown_seconds = -1;
bool menu_redrawn = false;

// --rescue-shell: entry 1 is sulogin, and the program beside the menu's that tells whether
// it let someone in ("" when the menu's own directory is not known).
bool rescue_shell = false;
char shell_starter[FULL_PATH_SIZE] = "";

void beep() {
    std::printf("\a\n");
    VioSetCurPos(saved_row, saved_column, 0);
}

// The refused shell's lines below the prompt, until the screen is drawn again; the last line
// goes where they stand.
std::uint16_t refusal_lengths[2] = {0, 0};

void clear_refusal() {
    static const char SPACES[] = "                                                                "
                                 "                                                                ";
    bool cleared = false;
    for (int line = 0; line < 2; ++line) {
        std::uint16_t length = refusal_lengths[line];
        std::uint16_t row = static_cast<std::uint16_t>(saved_row + line);
        for (std::uint16_t column = 0; column < length;) {
            std::uint16_t part = static_cast<std::uint16_t>(length - column);
            if (part > sizeof SPACES - 1) {
                part = sizeof SPACES - 1;
            }
            VioWrtCharStr(SPACES, part, row, column, 0);
            column = static_cast<std::uint16_t>(column + part);
        }
        cleared = cleared || length > 0;
        refusal_lengths[line] = 0;
    }
    if (cleared) {
        VioSetCurPos(saved_row, saved_column, 0);
    }
}

// Another console decided: this one says where, gives its terminal back and ends.
[[noreturn]] void end_decided_elsewhere(const ConsoleDecision& decision) {
    char where[ESCAPED_NAME_SIZE];
    escape_name(console_path(decision.console), where, sizeof where);
    clear_refusal();
    if (decision.kind == DECIDED_TIMEOUT) {
        std::printf("%s", TIMEOUT_LINE);
    } else if (decision.kind == DECIDED_EXIT) {
        std::printf("\nThe choice was made on %s.%s", where, EXIT_LINE);
    } else {
        std::printf("\nThe choice was made on %s: entry %d runs there.\n", where, decision.slot);
    }
    console_exit(0);
}

// Whatever this console meant to decide, another one was first.
[[noreturn]] void lost() {
    ConsoleDecision decision;
    if (console_decided_elsewhere(&decision)) {
        end_decided_elsewhere(decision);
    }
    console_exit(0); // not reached: a claim fails only once another console has decided
}

static_assert(COMMAND_NOT_STARTED == RECORD_NOT_STARTED);

// At boot every command runs as root: the system log keeps which, where, and how it ended.
void record_entry(int slot, int wait_status, const char* note) {
    if (!records_wanted()) {
        return;
    }
    char terminal[FULL_PATH_SIZE];
    if (!own_terminal_name(terminal, sizeof terminal)) {
        terminal[0] = '\0';
    }
    record_command(terminal, slot, menu_table[slot].title, wait_status, note);
}

// Two lines below the prompt, cleared before anything else is written there.
void show_below_prompt(const RescueRefusal& refusal) {
    const char* lines[] = {refusal.reason, refusal.remedy};
    for (int line = 0; line < 2; ++line) {
        std::uint16_t length = static_cast<std::uint16_t>(std::strlen(lines[line]));
        if (VioWrtCharStr(lines[line], length, static_cast<std::uint16_t>(saved_row + line), 0,
                          0) != 0) {
            if (length > 0) {
                std::printf("%s\n", lines[line]);
            }
        } else {
            refusal_lengths[line] = length;
        }
    }
}

// The shell cannot be had here: a beep and two lines below the prompt, which say why and
// what opens it; nothing is decided, and the countdown goes on.
void refuse_shell(const RescueRefusal& refusal) {
    beep();
    show_below_prompt(refusal);
    record_entry(SHELL_SLOT, RECORD_NOT_STARTED, refusal.record);
}

// One line below the prompt says what runs and what ends it, where the refused shell's
// lines stood; the command's output follows below it.
void announce_entry(int slot) {
    clear_refusal();
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    get_screen_size(&rows, &columns);
    char line[RUNNING_LINE_SIZE];
    format_running_line(line, sizeof line, slot, menu_table[slot].title, columns);
    if (screen_present()) {
        VioSetCurPos(saved_row, 0, 0);
    }
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void run_entry(int slot) {
    const MenuEntry& entry = menu_table[slot];
    if (entry.command[0] == '\0') {
        beep();
        return;
    }
    bool through_sulogin = slot == SHELL_SLOT && rescue_shell;
    char terminal[FULL_PATH_SIZE] = "";
    if (through_sulogin) {
        if (!own_terminal_name(terminal, sizeof terminal)) {
            terminal[0] = '\0';
        }
        const RescueRefusal* refusal = rescue_refusal(terminal);
        if (refusal != nullptr) {
            refuse_shell(*refusal);
            return;
        }
    }
    if (!console_claim(DECIDED_ENTRY, slot)) {
        lost();
    }
    announce_entry(slot);
    bool sulogin_fed = false;
    // While the command has the terminal, a menu it starts there is the one that runs.
    terminal_unlock();
    if (through_sulogin) {
        record_entry(slot, RECORD_STARTING, RECORD_THROUGH_SULOGIN);
        RescueOutcome outcome;
        int status = run_rescue_shell(terminal, shell_starter, &outcome);
        record_entry(slot, status, outcome.note);
        sulogin_fed = outcome.fed;
    } else {
        const char* note = slot == SHELL_SLOT ? RECORD_NO_PASSWORD_ASKED : nullptr;
        // Recorded before it runs: a reboot or another target chosen here may end the menu
        // before the command does.
        record_entry(slot, RECORD_STARTING, note);
        int status = run_command(entry.command);
        record_entry(slot, status, note);
    }
    terminal_lock();
    if (pause_after_command == 1) {
        std::printf("%s", PRESS_ANY_KEY_LINE);
        key_read();
    }
    show_menu();
    refusal_lengths[0] = refusal_lengths[1] = 0;
    if (sulogin_fed) {
        show_below_prompt(RESCUE_FED);
    }
    menu_redrawn = true;
    shown_seconds = -1;
}

void dispatch_key() {
    last_key = key_read();
    if (last_key == KEY_ESCAPE || last_key == KEY_DIGIT_0) {
        if (!console_claim(DECIDED_EXIT, 0)) {
            lost();
        }
        clear_refusal();
        std::printf("%s", EXIT_LINE);
        console_exit(0);
    }
    if (last_key >= KEY_DIGIT_1 && last_key <= KEY_DIGIT_9) {
        run_entry(last_key - KEY_DIGIT_0);
        return;
    }
    beep();
}

// The seconds left beside the prompt, written only when the number changes: on a serial
// line the same text again and again would take a good part of what it carries.
void show_seconds_left() {
    std::uint16_t ticks = countdown_ticks;
    if (screen_disturbed()) {
        shown_seconds = -1;
    }
    if (ticks % 10 == 0) {
        return;
    }
    int seconds = ticks / 10 + 1;
    if (seconds == shown_seconds) {
        return;
    }
    char text[48];
    int length =
        std::snprintf(text, sizeof text, "(%3d Seconds until automatic startup...)", seconds);
    if (VioWrtCharStr(text, static_cast<std::uint16_t>(length),
                      static_cast<std::uint16_t>(saved_row - 1), COUNTDOWN_COLUMN, 0) == 0) {
        shown_seconds = seconds;
    }
}

// How many ticks pass from `ticks` left until the countdown shows a new number (the first
// tick of the next second down) or reaches its end.
int ticks_to_next_change(std::uint16_t ticks) {
    int passing = 1;
    while (passing < ticks && (ticks - passing) % 10 != 9) {
        ++passing;
    }
    return passing;
}

// A message at boot waits no longer than the countdown would: a machine nobody watches,
// or a console nobody reads, boots on.
constexpr long INI_MESSAGE_WAIT_MS = BUILT_IN_TIMEOUT_SECONDS * 1000L;
// How often that wait looks whether the keyboard has gone, which ends it at once.
constexpr long KEYBOARD_LOOK_MS = 250;

// Waits for one key code, which is not used. With several consoles the wait ends on all of
// them at the same moment, counted from their start like their one countdown, or when
// another console has decided.
void await_key_for_a_while() {
    long started = consoles_started_ms();
    long deadline = (started >= 0 ? started : now_ms()) + INI_MESSAGE_WAIT_MS;
    for (;;) {
        if (key_test()) {
            key_read();
            return;
        }
        ConsoleDecision decision;
        long now = now_ms();
        if (keyboard_gone() || now >= deadline || console_decided_elsewhere(&decision)) {
            return;
        }
        key_wait_until(now + KEYBOARD_LOOK_MS < deadline ? now + KEYBOARD_LOOK_MS : deadline);
    }
}

void check_consoles() {
    ConsoleDecision decision;
    if (console_decided_elsewhere(&decision)) {
        end_decided_elsewhere(decision);
    }
    if ((console_shared() && keyboard_gone()) || terminal_hung_up()) {
        // Hung up, or gone: this console drops out, the others go on; alone, the menu ends
        // at once, as at its timeout, since nobody is left to choose (a caller that ignores
        // SIGHUP, as boot scripts do, does not end it otherwise).
        console_exit(0);
    }
}

} // namespace

const char EXIT_LINE[] = "\nExit OS/2 Morvane\n";
const char TIMEOUT_LINE[] = "\nTimeout reached - Exit OS/2 Morvane\n";

void run_menu_session(const SessionOptions& options) {
    bool several_consoles = options.console_list_count > 0;
    if (several_consoles) {
        ConsoleDevice consoles[CONSOLES_MAX];
        int count = find_consoles(options.console_lists, options.console_list_count, consoles);
        int index = 0;
        int status = 0;
        if (!serve_consoles(consoles, count, options.hold_kernel_messages, &index, &status)) {
            // The starting process once every menu has ended, or a console that dropped out:
            // nothing of the menu's to restore here, and no stdio left to write.
            _exit(status);
        }
    }
    if (!terminal_lock()) {
        // Another menu is on this terminal already: one is enough, and it decides.
        console_exit(0);
    }
    console_init(on_ending_signal);
    // Once the handlers are in place: no way out between lowering the level and the means
    // to put it back.
    if (options.hold_kernel_messages && !several_consoles) {
        kernel_messages_hold();
    }
    // First of all: on a line that echoes, the request comes back before any text whose
    // digits would come back as keys.
    watch_line_for_echo();

    char full_path[FULL_PATH_SIZE];
    if (!get_program_full_path(options.program_path, full_path, sizeof full_path)) {
        full_path[0] = '\0';
    }
    rescue_shell = options.rescue_shell;
    char directory[FULL_PATH_SIZE];
    if (rescue_shell && profile_directory(directory, full_path) &&
        std::strlen(directory) + sizeof RESCUE_SHELL_NAME <= sizeof shell_starter) {
        std::snprintf(shell_starter, sizeof shell_starter, "%s%s", directory, RESCUE_SHELL_NAME);
    }
    if (!load_menu_settings_beside(full_path)) {
        await_key_for_a_while();
    }
    check_consoles();
    set_shell_entry();
    show_menu();
    if (VioGetCurPos(&saved_row, &saved_column, 0) != 0) {
        // No answer in time: the menu was drawn from the top left, so the countdown can
        // still stand beside the prompt.
        saved_row = menu_end_position.row;
        saved_column = menu_end_position.column;
    }

    // Every tick has its own deadline on the clock, so waiting for keys and doing the
    // pass's work do not stretch the countdown. Several consoles count from the moment they
    // were started, so that all show the same number at the same time, whatever each one's
    // wait for its cursor answer.
    long started = consoles_started_ms();
    long tick_deadline = started >= 0 ? started : now_ms();
    for (;;) {
        check_consoles();
        std::uint16_t ticks = countdown_ticks;
        if (ticks == 0) {
            if (!console_claim(DECIDED_TIMEOUT, 0)) {
                lost();
            }
            clear_refusal();
            std::printf("%s", TIMEOUT_LINE);
            console_exit(0);
        }
        // The ticks that would show nothing new pass in one wait, which a key ends at once:
        // the countdown counts the same, and the menu wakes once a second, not ten times.
        int passing = shown_seconds < 0 && screen_present() ? 1 : ticks_to_next_change(ticks);
        long wait_end = tick_deadline + passing * TICK_MS;
        menu_redrawn = false;
        while (key_wait_until(wait_end)) {
            dispatch_key();
            if (menu_redrawn) {
                break;
            }
        }
        if (menu_redrawn) {
            // The countdown starts again from the full time, from now.
            tick_deadline = now_ms();
            continue;
        }
        countdown_ticks = static_cast<std::uint16_t>(ticks - passing);
        tick_deadline = wait_end;
        check_consoles();
        // A pass behind the clock (a console that waited for its cursor answer catching up
        // with the others) writes no number that is already past.
        if (now_ms() < tick_deadline + TICK_MS) {
            show_seconds_left();
        }
    }
}
