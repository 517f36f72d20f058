#include "app/usage.h"

#include "context/version.h"

namespace parcelon {

namespace {

// Kept within 79 columns, the width of the narrowest terminal a sysop reads it on.
constexpr std::string_view kUsage = R"(Usage: parcelon DROPFILE LAYOUT [IRQn]
       parcelon LOCAL
       parcelon UPDATE
       parcelon --waiting "USER NAME"
       parcelon --explain DROPFILE [LAYOUT]
       parcelon --help | --version

A door for bulletin-board systems: a caller leaves a file and a short message
for another user of the board and collects the files left for them. Start it
in the door's directory, which holds the message base and the protocol batch
files.

Command lines (keywords in any letter case, each a word of its own):
  DROPFILE LAYOUT   a session for the caller the board's drop file describes;
                    LAYOUT names the file's layout:
                      RBBS      DORINFO1.DEF
                      SPITFIRE  SFDOORS.DAT
                      DOOR32    DOOR32.SYS (a serial line or a telnet socket)
                      DOORSYS   DOOR.SYS
                      CHAIN     CHAIN.TXT
                      DOORFILE  DOORFILE.SR
                    a file named door32.sys, door.sys, chain.txt or
                    doorfile.sr needs no LAYOUT; a time left that is unknown
                    (-1), negative or over a day is taken as a day
  IRQn              the port's interrupt line; accepted and ignored on Linux
  LOCAL             a console session for the sysop (user SYSOP, 59 minutes);
                    transfers become copies
  UPDATE            the maintenance run: purges delivered, killed and expired
                    messages and their files, then ends
  --waiting NAME    for a logon script: one line when files wait for NAME
  --explain         what the door makes of a drop file: the layout and why,
                    each value with its line, the values refused; starts
                    nothing; exit 0, or 1 when no session could start
  --help            this text
  --version         the version

Settings (environment variables):
  PARCELON_COM1 ... PARCELON_COM4
                    the caller's line for port 1-4 of the drop file: a device
                    (default /dev/ttyS0 ... /dev/ttyS3), "stdio" for the
                    door's standard input and output, "telnet:FD" for a
                    telnet connection on the inherited socket FD, "socket:FD"
                    for a plain socket (bytes as they are), or
                    "tcp:HOST:PORT" for a port the board listens on, which
                    the door connects to (answer within 5 s)
  PARCELON_SOCKET   what a DOOR32.SYS socket carries: "plain" (default; the
                    board speaks telnet with the caller) or "telnet"
  PARCELON_BOARD    the board's name, shown as the caller leaves
  PARCELON_STALL_SECONDS
                    a transfer that moves no byte for this long is stopped,
                    and a caller who takes no output for this long is gone
                    (default 60)
  PARCELON_CHARSET  the caller's character set: cp437, utf8 or auto (default)
  PARCELON_LOG      the log: a path (default PARCELON.LOG in the door's
                    directory), "-" for standard error, or "off"
  PARCELON_IDLE_MINUTES
                    a caller who types nothing at a prompt for this long is
                    logged off (default 5; 0 turns the guard off)
  PARCELON_MAX_ADDRESSEES
                    names the upload form's To may hold, separated by commas
                    (default 5, at most 9)
  PARCELON_NOTICE_DAYS
                    UPDATE drops senders' notices older than this (default 30)
  PARCELON_MAX_UPLOAD_KB
                    the largest file an upload may bring (default 0: no limit)
  PARCELON_QUOTA_KB what one sender may have waiting (default 0: no quota)
  PARCELON_MIN_FREE_KB
                    free space an upload needs on the door's disk (default
                    1024; 0: no check)
  PARCELON_UPLOAD_CHECK
                    a program run on each arrived file, its path as argument;
                    any exit code but 0 refuses the file (default: none)

Protocol batch files: XMODEM-D.BAT, YMODEM-D.BAT, ZMODEM-D.BAT send a file
(arguments: port, speed, file name); XMODEM-U.BAT, YMODEM-U.BAT, ZMODEM-U.BAT
receive one (port, speed; the name from the upload form in PARCELON_FILE).
Exit code 0 means the transfer succeeded.

The sysop's keys during a caller's session:
  F1                the list of these keys on the status bar
  Alt-H             hang up on the caller
  Alt-U             5 more minutes for the caller
  Alt-D             5 minutes less
  Ctrl-C            end the session in order

Exit status: always 0, so that the board gets its line back (--explain: 0, 1).

Documentation: man parcelon; README.md and the other documents in
  )";

}  // namespace

std::string version_text() {
    std::string_view version = kVersion;
    if (version.starts_with('v')) {
        version.remove_prefix(1);
    }
    return "parcelon " + std::string(version) + "\n";
}

std::string usage_text(std::string_view doc_dir) {
    return std::string(kUsage) + std::string(doc_dir) + "\n";
}

std::optional<std::string> information_asked(const std::vector<std::string>& args,
                                             std::string_view doc_dir) {
    if (args.size() != 1) {
        return std::nullopt;
    }
    if (args[0] == "--help") {
        return usage_text(doc_dir);
    }
    if (args[0] == "--version") {
        return version_text();
    }
    return std::nullopt;
}

}  // namespace parcelon
