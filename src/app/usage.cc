/*
 * Builds the texts that answer --help and --version and decides whether the arguments ask for one
 * of them. main calls information_asked before it reads the settings or opens the platform, prints
 * the text it gets and ends; with no text, the start goes on. The help is two fixed pieces around
 * settings_help(), which takes names, descriptions and defaults from the setting table, so a
 * setting is not described a second time here. The functions only return strings: they print
 * nothing and keep no state between calls.
 */
#include "app/usage.h"

#include "app/settings_text.h"
#include "context/version.h"

namespace parcelon {

namespace {

// Kept within 79 columns, the width of the narrowest terminal a sysop reads it on.
constexpr std::string_view kUsage = R"(Usage: parcelon DROPFILE LAYOUT [IRQn]
       parcelon LOCAL
       parcelon UPDATE
       parcelon --waiting "USER NAME"
       parcelon --explain DROPFILE [LAYOUT]
       parcelon --help | --version | --settings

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
  --settings        every setting, its value and where the value came from

)";

// The line break right after the opening bracket makes the blank line below the settings. The text
// ends in two blanks with no line break, because usage_text puts the documents' directory directly
// behind them; anything added to this text belongs above that last line.
constexpr std::string_view kUsageAfterSettings = R"(
Protocol batch files: XMODEM-D.BAT, YMODEM-D.BAT, ZMODEM-D.BAT send a file
(arguments: port, speed, file name); XMODEM-U.BAT, YMODEM-U.BAT, ZMODEM-U.BAT
receive one (port, speed; the name from the upload form in PARCELON_FILE; one
that took in a file under another name writes that name into PARCELON_ARRIVED).
Exit code 0 means the transfer succeeded.

The sysop's keys during a caller's session:
  F1                the list of these keys on the status bar
  Alt-H             hang up on the caller (the line is dropped)
  Alt-D             back to the board (the goodbye; the line stays up)
  Up, Down          a minute more or less for the caller
  Alt-C             chat with the caller; Esc or Alt-C ends it
  Alt-K             the caller's keyboard off, and on again
  Ctrl-C            as Alt-H

Exit status: always 0, so that the board gets its line back (--explain: 0, 1).

Documentation: man parcelon; README.md and the other documents in
  )";

}  // namespace

std::string version_text() {
    std::string_view version = kVersion;
    // A version of v1.2 comes out as "parcelon 1.2"; one without the leading letter, or an empty
    // one, is left as it is.
    if (version.starts_with('v')) {
        version.remove_prefix(1);
    }
    return "parcelon " + std::string(version) + "\n";
}

// The directory goes in as given, without wrapping, and the final line break ends the whole text.
std::string usage_text(std::string_view doc_dir) {
    return std::string(kUsage) + settings_help() + std::string(kUsageAfterSettings) +
           std::string(doc_dir) + "\n";
}

std::optional<std::string> information_asked(const std::vector<std::string>& args,
                                             std::string_view doc_dir) {
    // The program's own name is not among the arguments. Leaving here on none keeps args[0] valid
    // below, and --help followed by another word is not answered but goes on as a command line.
    if (args.size() != 1) {
        return std::nullopt;
    }
    // Compared letter for letter, so --HELP does not match, unlike the keyword UPDATE, which
    // counts in any letter case.
    if (args[0] == "--help") {
        return usage_text(doc_dir);
    }
    if (args[0] == "--version") {
        return version_text();
    }
    // A single argument such as LOCAL or --settings ends up here, and main deals with it later.
    return std::nullopt;
}

}  // namespace parcelon
