#include "download/showmsg.h"

#include <string>
#include <vector>

#include "download/sender_notice.h"
#include "download/sendfile.h"
#include "download/splittext.h"
#include "support/shown_text.h"
#include "support/text.h"
#include "terminal/terminal.h"

namespace parcelon {

namespace {

constexpr int kPageLines = 15;

// Sets the status and writes the header back in place, if the message is still the one shown.
// When it is gone, or the write fails, that is told in one line and the scan ends: the base
// cannot take the user's answers.
bool mark(Door& door, platform::BinaryFile& data, int64_t position, msgbase::MSGHEADER& header,
          const char* status) {
    const int result = msgbase::mark_live(data, position, header, status);
    if (result == msgbase::kOk) {
        return true;
    }
    if (result != msgbase::kGone) {
        log_event(door, "base-error",
                  {{"during", "status"}, {"error", msgbase::describe_error(result)}});
    }
    tell_gone_or_failed(door, result);
    return false;
}

// Every field and line of a message is another user's text (or a damaged base's bytes), so
// each goes out through the output filter.
void show_header(Screens to, const msgbase::MSGHEADER& header) {
    using support::shown_text;
    TCOLOR(to, 7, 0);
    TCLS(to);
    TCOLOR(to, 14, 0);
    print_stay(to, "FROM :" + shown_text(header.FROMNAME));
    print(to, "  Filename : " + shown_text(header.FILENAME));
    TCOLOR(to, 13, 0);
    print_stay(to, "TO   :" + shown_text(header.TONAME));
    print(to, " Kill Date : " + shown_text(header.KILLDATE));
    TCOLOR(to, 11, 0);
    print_stay(to, "SUB  :" + shown_text(header.SUBJECT));
    print(to, "   Msg Num : " + shown_text(header.MSGNUM));
    TCOLOR(to, 10, 0);
    print_stay(to, "DATE :" + shown_text(header.MSGDATE));
    print_stay(to, "                       Read : ");
    print(to, header.STATUS == "*" ? "YES" : "NO");
    TCOLOR(to, 12, 0);
    print(to, std::string(79, '\xFE'));
    TCOLOR(to, 2, 0);
}

void show_text(Door& door, const std::string& text) {
    int counter = 0;
    for (const std::string& line : SPLITTEXT(text)) {
        ++counter;
        print(door, support::shown_text(line));
        if (counter == kPageLines) {
            print(door, "");
            TCOLOR(door, 30, 0);
            pause_with(door, kPagePrompt);
            print(door, "");
            TCOLOR(door, 2, 0);
            counter = 0;
        }
    }
}

std::string ask_action(Door& door) {
    for (;;) {
        print_stay(door, "Would you like to [P]ut on Hold, [K]ill or [D]ownload : ");
        std::string answer;
        TINPUT(door, answer);
        print(door, "");
        answer = support::upper_case(answer);
        if (answer == "P" || answer == "K" || answer == "D") {
            return answer;
        }
    }
}

ScanStep hold(Door& door, platform::BinaryFile& data, int64_t position,
              msgbase::MSGHEADER& header) {
    if (!mark(door, data, position, header, "*")) {
        return ScanStep::kLeave;
    }
    log_event(door, "hold",
              {{"number", support::trim_right(header.MSGNUM)},
               {"file", support::trim_right(header.FILENAME)}});
    TBLANK(door, 1);
    print(door, "File will be deleted when 'Kill Date' has been reached.");
    print(door, "Please Download as soon as possible. Thank You !");
    print(door, "");
    TCOLOR(door, 3, 0);
    pause_with(door, kPagePrompt);
    print(door, "");
    return ScanStep::kNext;
}

ScanStep kill(Door& door, platform::BinaryFile& data, int64_t position,
              msgbase::MSGHEADER& header) {
    if (!mark(door, data, position, header, "-")) {
        return ScanStep::kLeave;
    }
    tell_sender(door, header, msgbase::Notice::Kind::kKilled);
    log_event(door, "kill",
              {{"number", support::trim_right(header.MSGNUM)},
               {"file", support::trim_right(header.FILENAME)}});
    print(door, "");
    print(door, "Message Flaged for Delete.");
    wait_seconds(door, 2);
    print(door, "");
    return ScanStep::kNext;
}

}  // namespace

ScanStep SHOWMSG(Door& door, platform::BinaryFile& data, int64_t position,
                 msgbase::MSGHEADER& header, int16_t& found) {
    if (header.STATUS == "-") {
        return ScanStep::kNext;
    }
    // The text is read before anything is shown, so a damaged message is passed over whole.
    std::string text;
    if (msgbase::READTEXT(data, position, header, text) != msgbase::kOk) {
        return ScanStep::kNext;
    }
    found = 1;
    show_header(door, header);
    show_text(door, text);
    text.clear();
    print(door, "");
    TCOLOR(door, 12, 0);
    pause_with(door, kContinuePrompt);
    print(door, "");

    // Each answer acts only once the message has been read again and found as it was shown.
    // After a failed download the same message is offered again.
    for (;;) {
        const std::string answer = ask_action(door);
        if (answer == "P") {
            return hold(door, data, position, header);
        }
        if (answer == "K") {
            return kill(door, data, position, header);
        }
        const Delivery delivery = SENDFILE(door, data, position, header);
        if (delivery != Delivery::kFailed) {
            return delivery == Delivery::kDelivered ? ScanStep::kNext : ScanStep::kLeave;
        }
    }
}

}  // namespace parcelon
