// The records, written to the log socket as syslog(3) would write them, but never waiting.
//
// syslog(3) is not used: it sends on a blocking socket, so a journal or syslog daemon that
// has stopped reading (its queue full) would hold the menu, and the console with it, at
// boot; with LOG_CONS it writes to the console instead. Here each record is one datagram
// on a socket of its own, non-blocking, sent with MSG_DONTWAIT and closed again, so that
// nothing is left open for the commands either. The datagram is the one syslog(3) sends,
// "<PRI>Mmm dd hh:mm:ss morvane[PID]: text", which journald and the syslog daemons take.
#include "root/record.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/text.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

const char* record_socket_path = "/dev/log";
const char* record_kmsg_path = "/dev/kmsg";

namespace {

// authpriv, not daemon: the records say who got root at a console, as login, su and
// sulogin record it there; syslog daemons keep authpriv out of the logs that everyone
// may read. Notice: normal, but worth keeping.
constexpr int RECORD_PRIORITY = LOG_AUTHPRIV | LOG_NOTICE;
constexpr char RECORD_IDENT[] = "morvane";
// A datagram any log takes whole: the header, the console's name and the title escaped.
constexpr std::size_t RECORD_SIZE = 1024;
constexpr const char* MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Room for each text given, escaped (a title of the menu's 79 bytes fits whole), so that
// the outcome after them always fits: the header and the fixed words take under 200 bytes.
constexpr std::size_t CONSOLE_ROOM = 320;
constexpr std::size_t TITLE_ROOM = 4 * 79;
constexpr std::size_t NOTE_ROOM = 120;
static_assert(CONSOLE_ROOM + TITLE_ROOM + NOTE_ROOM + 3 * 3 + 200 <= RECORD_SIZE);

struct Record {
    char data[RECORD_SIZE];
    std::size_t length;
    std::size_t limit;      // what may be filled now, the terminator included
    bool full;              // something did not fit: nothing more is added, no escape is cut
    std::size_t text_start; // where the text begins, after the header
};

void append(Record* record, const char* piece, std::size_t length) {
    if (record->full || record->length + length >= record->limit) {
        record->full = true;
        return;
    }
    std::memcpy(record->data + record->length, piece, length);
    record->length += length;
    record->data[record->length] = '\0';
}

void append_text(Record* record, const char* text) {
    append(record, text, std::strlen(text));
}

void append_number(Record* record, long number) {
    char text[24];
    int length = std::snprintf(text, sizeof text, "%ld", number);
    append(record, text, static_cast<std::size_t>(length));
}

// `text` with what a log reader's terminal would act on written as \xHH, a backslash as
// \\ and, with `quoted`, a double quote as \".
void append_escaped(Record* record, const char* text, bool quoted) {
    if (record->full) {
        return;
    }
    if (!escape_text(text, std::strlen(text), quoted ? LOG_QUOTED_ESCAPES : LOG_ESCAPES,
                     record->data + record->length, record->limit - record->length)) {
        record->full = true;
    }
    record->length += std::strlen(record->data + record->length);
}

// `text` escaped, cut with "..." after `room` bytes.
void append_escaped_within(Record* record, const char* text, bool quoted, std::size_t room) {
    std::size_t start = record->length;
    record->limit = start + room + 1;
    append_escaped(record, text, quoted);
    record->limit = sizeof record->data;
    if (record->full && record->length + 3 < record->limit) {
        record->full = false;
        append_text(record, "...");
    }
}

// "<PRI>Mmm dd hh:mm:ss morvane[PID]: ", as syslog(3) begins, in local time.
void begin_record(Record* record) {
    record->length = 0;
    record->limit = sizeof record->data;
    record->full = false;
    record->data[0] = '\0';
    std::time_t now = std::time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr) {
        std::memset(&local, 0, sizeof local);
    }
    char header[80];
    int length =
        std::snprintf(header, sizeof header, "<%d>%s %2d %02d:%02d:%02d %s[%ld]: ", RECORD_PRIORITY,
                      MONTHS[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                      local.tm_sec, RECORD_IDENT, static_cast<long>(getpid()));
    append(record, header, static_cast<std::size_t>(length));
    record->text_start = record->length;
}

bool fill_address(struct sockaddr_un* address, socklen_t* length) {
    if (record_socket_path == nullptr) {
        return false;
    }
    std::size_t path_length = std::strlen(record_socket_path);
    if (path_length == 0 || path_length >= sizeof address->sun_path) {
        return false;
    }
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, record_socket_path, path_length);
    *length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + path_length + 1);
    return true;
}

// Some syslog daemons listen on a stream socket, where syslog(3) ends each message with a
// NUL; only a connection taken at once and a message taken whole count.
bool send_on_stream(const struct sockaddr_un& address, socklen_t address_length,
                    const Record& record) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    bool sent = false;
    if (connect(fd, reinterpret_cast<const struct sockaddr*>(&address), address_length) == 0) {
        ssize_t got = send(fd, record.data, record.length + 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        sent = got == static_cast<ssize_t>(record.length + 1);
    }
    close(fd);
    return sent;
}

// The record as one record of the kernel's log, written at once: "<PRI>morvane[PID]: " and
// the text, which the kernel stamps itself and the journal reads as a record of that name.
bool send_to_kernel_log(const Record& record) {
    if (record_kmsg_path == nullptr || record_kmsg_path[0] == '\0') {
        return false;
    }
    char header[48];
    int header_length = std::snprintf(header, sizeof header, "<%d>%s[%ld]: ", RECORD_PRIORITY,
                                      RECORD_IDENT, static_cast<long>(getpid()));
    int fd = open(record_kmsg_path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct iovec parts[2] = {
        {header, static_cast<std::size_t>(header_length)},
        {const_cast<char*>(record.data + record.text_start), record.length - record.text_start}};
    ssize_t written = writev(fd, parts, 2);
    close(fd);
    return written == static_cast<ssize_t>(parts[0].iov_len + parts[1].iov_len);
}

bool send_record(const Record& record) {
    if (in_initramfs()) {
        return send_to_kernel_log(record);
    }
    struct sockaddr_un address;
    socklen_t address_length = 0;
    if (!fill_address(&address, &address_length)) {
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    ssize_t sent = sendto(fd, record.data, record.length, MSG_DONTWAIT | MSG_NOSIGNAL,
                          reinterpret_cast<const struct sockaddr*>(&address), address_length);
    int error = errno;
    close(fd);
    if (sent < 0 && error == EPROTOTYPE) {
        return send_on_stream(address, address_length, record);
    }
    if (sent < 0) {
        // Nobody listens (a boot with no syslog daemon yet), or the log is too busy to take
        // it now: the kernel's log keeps it, and the journal reads that too. Never waited for.
        return send_to_kernel_log(record);
    }
    return sent == static_cast<ssize_t>(record.length);
}

void append_outcome(Record* record, int wait_status) {
    if (wait_status == RECORD_NOT_STARTED) {
        append_text(record, " could not be started");
    } else if (wait_status == RECORD_STARTING) {
        append_text(record, " started");
    } else if (WIFEXITED(wait_status)) {
        append_text(record, " exited with status ");
        append_number(record, WEXITSTATUS(wait_status));
    } else if (WIFSIGNALED(wait_status)) {
        int signal_number = WTERMSIG(wait_status);
        append_text(record, " ended by signal ");
        append_number(record, signal_number);
        // The program sets no locale: the C library's own English names.
        const char* name = strsignal(signal_number);
        if (name != nullptr) {
            append_text(record, " (");
            append_escaped(record, name, false);
            append_text(record, ")");
        }
        if (WCOREDUMP(wait_status)) {
            append_text(record, ", core dumped");
        }
    } else {
        append_text(record, " ended with wait status ");
        append_number(record, wait_status);
    }
}

} // namespace

bool records_wanted() {
    return running_as_root();
}

bool record_command(const char* console, int slot, const char* title, int wait_status,
                    const char* note) {
    Record record;
    begin_record(&record);
    if (console != nullptr && console[0] != '\0') {
        append_text(&record, "console ");
        append_escaped_within(&record, console, false, CONSOLE_ROOM);
        append_text(&record, ": ");
    }
    append_text(&record, "entry ");
    append_number(&record, slot);
    append_text(&record, " \"");
    append_escaped_within(&record, title != nullptr ? title : "", true, TITLE_ROOM);
    append_text(&record, "\"");
    if (note != nullptr && note[0] != '\0') {
        append_text(&record, " (");
        append_escaped_within(&record, note, false, NOTE_ROOM);
        append_text(&record, ")");
    }
    append_outcome(&record, wait_status);
    return send_record(record);
}

bool record_message(const char* text) {
    Record record;
    begin_record(&record);
    append_escaped(&record, text != nullptr ? text : "", false);
    return send_record(record);
}
