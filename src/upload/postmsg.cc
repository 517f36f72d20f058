/*
 * Fills one message header from the session, the clock and the arguments, then appends it with the
 * text to the live set once per addressee. The single-name overload wraps its name in a list and
 * calls the other, so both take the same path. Each append is logged with its outcome: a success
 * with the number read back from the base, a refusal with its error, which the caller also sees.
 * One pause closes the whole run.
 */
#include "upload/postmsg.h"

#include <cstdint>
#include <string>
#include <vector>

#include "dates/calcdate.h"
#include "msgbase/msgbase.h"
#include "support/shown_text.h"
#include "support/text.h"
#include "terminal/terminal.h"

namespace parcelon {

namespace {

// The number the base gave the message at `position`, read back for the log ("" when it
// cannot be).
std::string number_at(int64_t position) {
    platform::BinaryFile data;
    msgbase::MSGHEADER header;
    if (data.open_read(msgbase::live_set().dat) != 0 ||
        msgbase::READHEADER(data, position, header) != msgbase::kOk) {
        return "";
    }
    return support::trim_right(header.MSGNUM);
}

// An empty result stands for a file that cannot be opened or measured, so the log line is still
// written.
std::string size_of(const std::string& file) {
    platform::BinaryFile opened;
    int64_t size = 0;
    return opened.open_read(file) == 0 && opened.size(size) == 0 ? std::to_string(size) : "";
}

}  // namespace

void POSTMSG(Door& door, const std::string& to, const std::string& subject, const std::string& file,
             const std::string& text, bool& posted) {
    POSTMSG(door, std::vector<std::string>{to}, subject, file, text, posted);
}

void POSTMSG(Door& door, const std::vector<std::string>& to, const std::string& subject,
             const std::string& file, const std::string& text, bool& posted) {
    print(door, "");
    TCOLOR(door, 3, 0);
    print(door, "Saving...");
    TBLANK(door, 1);

    const std::string today = door.sys.clock.date();  // mm-dd-yyyy
    const std::string now = door.sys.clock.time_of_day();
    std::string kill_date;
    int16_t date_code = 0;
    // The system date is always a valid date, so the code needs no look.
    dates::CALCDATE(today, 28, 0, kill_date, date_code);

    msgbase::MSGHEADER header;
    // With today "03-09-2024" the length is 10 and the year starts at 8, giving "03-09-" + "24".
    // The test for fewer than two characters keeps the unsigned subtraction from wrapping, which
    // would make substr() throw.
    const size_t year_digits = today.size() < 2 ? 0 : today.size() - 2;
    header.MSGDATE = today.substr(0, 6) + today.substr(year_digits);  // mm-dd-yy
    header.MSGTIME = now.substr(0, 5);
    header.FROMNAME = support::upper_case(door.SESSION.USERNAME);
    header.SUBJECT = subject;
    header.FILENAME = support::upper_case(file);
    header.KILLDATE = kill_date + "  ";
    header.STATUS = "+";
    header.ENDMARK = "Pass.";

    // The other header fields are shared by all the messages; only TONAME is set anew on each
    // pass.
    for (const std::string& addressee : to) {
        header.TONAME = support::upper_case(addressee);
        int64_t position = 0;
        const int result = msgbase::APPENDMSG(msgbase::live_set(), header, text, position);
        if (result == msgbase::kOk) {
            // Set on success but not cleared on a refusal, so a later addressee's failure cannot
            // take back the file's ownership.
            posted = true;  // a message owns the file now
            log_event(door, "posting",
                      {{"number", number_at(position)},
                       {"to", header.TONAME},
                       {"file", header.FILENAME},
                       {"size", size_of(file)}});
            continue;
        }
        log_event(door, "base-error",
                  {{"during", "posting"},
                   {"to", header.TONAME},
                   {"error", msgbase::describe_error(result)}});
        // A refusal does not end the loop: the remaining addressees are still tried.
        TCOLOR(door, 12, 0);
        print(door, msgbase::describe_error(result) +
                        (to.size() > 1 ? " Not posted to " + support::shown_text(header.TONAME) +
                                             "."
                                       : ""));
        TBLANK(door, 1);
    }
    pause_with(door, kContinuePrompt);
}

}  // namespace parcelon
