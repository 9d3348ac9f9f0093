/* The floor: the least a program can do for the same terminal work as the menu. It sets
 * key-at-a-time mode, draws the menu in one write, asks for the cursor position, takes one
 * key, puts the terminal back and exits. Static, so no dynamic loading is counted. */
#include <termios.h>
#include <unistd.h>

static const char MENU[] =
    "\033[H\033[2J"
    "\n\tOS/2 Morvane Version 1.0   (C) 2026 The Morvane developers\n"
    "\t__________________________________________________________________\n\n\n"
    "\t1) OS/2 Shell\n"
    "\t2) Show disk space\n"
    "\t3) Show memory use\n"
    "\t4) List block devices\n"
    "\t5) Who is logged in\n"
    "\n\t0) Exit Immediately and continue boot process\n\n"
    "\tEnter your choice:\n"
    "\033[6n";
static const char END[] = "\nExit OS/2 Morvane\n";

int main(void) {
    struct termios found;
    if (tcgetattr(0, &found) != 0) {
        return 1;
    }
    struct termios mode = found;
    mode.c_lflag &= (tcflag_t) ~(ICANON | ECHO | ECHONL);
    mode.c_iflag &= (tcflag_t) ~(ICRNL | INLCR | IGNCR);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &mode);
    if (write(1, MENU, sizeof MENU - 1) < 0) {
        return 1;
    }
    /* The report is ESC [ digits ; digits R; any other byte is the key. */
    int in_report = 0;
    int have_report = 0;
    int have_key = 0;
    while (!have_report || !have_key) {
        unsigned char bytes[64];
        ssize_t got = read(0, bytes, sizeof bytes);
        if (got <= 0) {
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            unsigned char c = bytes[i];
            if (in_report) {
                if (c == 'R') {
                    in_report = 0;
                    have_report = 1;
                }
            } else if (c == 033 && !have_report) {
                in_report = 1;
            } else {
                have_key = 1;
            }
        }
    }
    tcsetattr(0, TCSANOW, &found);
    return write(1, END, sizeof END - 1) < 0;
}
