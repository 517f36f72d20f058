// parcelon-demo-base: fills the current directory with the demo board's message base, one
// message waiting for the sysop (user SYSOP of a console session) that carries a small file.
// The message goes in through the door's own append, with the fields a posting gives it.
#include <cstdio>
#include <string>

#include "dates/calcdate.h"
#include "msgbase/msgbase.h"
#include "platform/clock/posix_clock.h"
#include "platform/files/files.h"
#include "support/fexist.h"

namespace {

using parcelon::msgbase::kLineEnd;

// The check, the file's creation and the message's FILENAME share this constant, but the text in
// kLines spells the name out, so a new name has to be put there as well.
constexpr const char* kFileName = "WELCOME.TXT";

const char* const kFileText =
    "Welcome to Parcelon.\n"
    "\n"
    "This file rode on a message addressed to SYSOP. You have it now,\n"
    "so the message is marked delivered; the next maintenance run\n"
    "(parcelon UPDATE) removes it from the base together with its file.\n";

// One entry is one line of the message. The commas matter: without one, two neighbouring literals
// would join into a single line, as the pieces of kFileText do on purpose.
const char* const kLines[] = {
    "Welcome to the demo board. This message waits for you and carries",
    "the file WELCOME.TXT. Answer D to copy the file to a path of your",
    "choice, P to keep it waiting or K to kill it. Then choose 2 at the",
    "main menu to leave a file for someone else.",
};

// Returns the exit code, so that main can report and leave in one statement.
int fail(const std::string& what) {
    std::fprintf(stderr, "parcelon-demo-base: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main() {
    namespace msgbase = parcelon::msgbase;
    const msgbase::FileSet live = msgbase::live_set();
    // Checked before anything is written, so a second run in the same directory stops here and
    // changes nothing.
    if (parcelon::support::FEXIST(live.dat) || parcelon::support::FEXIST(kFileName)) {
        return fail("this directory already holds a message base or " + std::string(kFileName));
    }

    parcelon::platform::BinaryFile file;
    if (int error = file.open(kFileName, true); error != 0) {
        return fail(std::string("cannot create ") + kFileName);
    }
    // The file is complete and closed before the message is appended, so a failed write leaves no
    // message naming it.
    if (file.write_at(1, kFileText) != 0 || file.close() != 0) {
        return fail(std::string("cannot write ") + kFileName);
    }

    parcelon::platform::PosixClock clock;
    const std::string today = clock.date();  // mm-dd-yyyy
    std::string kill_date;
    int16_t code = 0;
    parcelon::dates::CALCDATE(today, 28, 0, kill_date, code);

    msgbase::MSGHEADER header;
    // Drops the century: 03-15-2024 gives "03-15-" and "24", so 03-15-24.
    header.MSGDATE = today.substr(0, 6) + today.substr(8);  // mm-dd-yy
    header.MSGTIME = clock.time_of_day().substr(0, 5);
    // The same name STARTUP gives a LOCAL session.
    header.TONAME = "SYSOP";
    header.FROMNAME = "PARCELON DEMO";
    header.SUBJECT = "Your first waiting file";
    header.FILENAME = kFileName;
    header.KILLDATE = kill_date + "  ";
    header.STATUS = "+";
    header.ENDMARK = "Pass.";

    std::string text;
    for (const char* line : kLines) {
        text += line;
        text += kLineEnd;
    }
    int64_t position = 0;
    if (int result = msgbase::APPENDMSG(live, header, text, position); result != msgbase::kOk) {
        return fail(msgbase::describe_error(result));
    }
    return 0;
}
