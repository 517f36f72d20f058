#include "upload/upload.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "context/session_end.h"
#include "msgbase/msgbase.h"
#include "support/board_file.h"
#include "support/fexist.h"
#include "support/shown_text.h"
#include "support/user_name.h"
#include "terminal/protocol.h"
#include "terminal/terminal.h"
#include "upload/addressees.h"
#include "upload/editmsg.h"
#include "upload/refusal.h"
#include "upload/upload_check.h"
#include "upload/upload_claim.h"
#include "upload/upload_limits.h"

namespace parcelon {

namespace {

struct Form {
    std::vector<std::string> to;
    std::string subject;
    std::string file;
};

// The addressees, each in the one form names are stored and compared in; none when To is left
// empty. A name longer than a message header holds, or more names than the board allows, is
// asked again: cut, a name would be another user's or nobody's. A name given twice or the
// sender's own is dropped with a line saying so; when that leaves nobody, To is asked again.
std::vector<std::string> ask_addressees(Door& door, int limit) {
    for (;;) {
        TCOLOR(door, 11, 0);
        print_stay(door, "  To: ");
        TCOLOR(door, 2, 0);
        std::string typed;
        TINPUT(door, typed, addressee_field_width(limit));
        TCOLOR(door, 11, 0);
        print(door, "");
        const Addressees to = read_addressees(typed, door.SESSION.USERNAME, limit);
        if (to.problem == Addressees::Problem::kNone) {
            for (const std::string& line : to.dropped) {
                TCOLOR(door, 12, 0);
                print(door, support::shown_text(line));
            }
            TCOLOR(door, 11, 0);
            if (!to.names.empty() || to.dropped.empty()) {
                return to.names;
            }
            continue;
        }
        TCOLOR(door, 12, 0);
        if (to.problem == Addressees::Problem::kTooLong) {
            print(door, "Warning: Name Too Long. A user name has at most " +
                            std::to_string(msgbase::kNameWidth) + " characters. Try Again.");
        } else {
            print(door, "Warning: Too Many Names. At most " + std::to_string(limit) +
                            " addressees. Try Again.");
        }
    }
}

// The file's name: a name that cannot be a board file is told with what is wrong with it and
// asked again, the answers before it kept. Empty when left empty.
std::string ask_file(Door& door) {
    for (;;) {
        TCOLOR(door, 15, 0);
        print(door, "");
        print_stay(door, "File: ");
        TCOLOR(door, 14, 0);
        std::string file;
        TINPUT(door, file, msgbase::kFileNameWidth);
        TCOLOR(door, 2, 0);
        print(door, "");
        const std::string problem = support::board_file_name_problem(file);
        if (file.empty() || problem.empty()) {
            return file;
        }
        log_refused(door, file, "not a board file name: " + problem);
        TCOLOR(door, 12, 0);
        print(door, "Warning: Invalid File Name: " + problem + ". Try Again.");
    }
}

Form ask_form(Door& door) {
    Form form;
    BANNER(door);
    TCOLOR(door, 2, 0);
    print(door, "< Please Answer Correctly. To Abort Leave entries BLANK. Thank You >");
    print(door, "");
    TCOLOR(door, 14, 4);
    print(door, "From: " + support::shown_text(door.SESSION.USERNAME));
    form.to = ask_addressees(door, door.settings.max_addressees);
    print_stay(door, "Subj: ");
    TCOLOR(door, 2, 0);
    TINPUT(door, form.subject, msgbase::kSubjectWidth);
    form.file = ask_file(door);
    return form;
}

// The name must stay a plain file of this directory that no other message or upload has:
// whatever arrives under it rides on the new message and is deleted with it. True when `claim`
// holds the name.
bool claim_name(Door& door, const std::string& file, UploadClaim& claim, ClaimSurvey& survey) {
    switch (claim.take(file, &survey)) {
        case UploadClaim::Result::kClaimed:
            return true;
        case UploadClaim::Result::kTaken:
            log_refused(door, file, "file exists");
            refuse(door, "Warning: File Already Exists. You'll have to Restart Again.");
            return false;
        case UploadClaim::Result::kFailed:
            log_refused(door, file, msgbase::describe_error(claim.error()));
            refuse(door, msgbase::describe_error(claim.error()));
            return false;
    }
    return false;
}

// The sysop copies a local file in under the claimed name. True when the copy is there.
bool console_intake(Door& door, UploadClaim& claim) {
    TBLANK(door, 2);
    print(door, "< Input Path and Name.Ext of Local file to 'Upload' Or Leave BLANK to abort. >");
    print(door, " NOTE: Avoid having the Target file in this Current Directory or Program Halt!");
    print(door, "");
    print_stay(door, "PathName : ");
    std::string path;
    TINPUT(door, path);
    if (!support::FEXIST(path)) {
        log_refused(door, claim.name(), "local file not found");
        print(door, "");
        TCOLOR(door, 12, 0);
        print(door, "Warning: File Not Found. You'll have to Restart Again.");
        print(door, "");
        pause_with(door, kContinuePrompt);
        return false;
    }
    const bool copied = copy_with_report(
        door, path, claim.name(), "Copying File to Current Directory...", "Upload Sucessfull!");
    if (!copied) {
        log_refused(door, claim.name(), "copy failed");
    }
    return claim.adopt_arrival() && copied;
}

// What the caller is told when the sender's file came under another name than the form's, which
// the batch file did not take in; empty when it did not say so. The name is the sender's: it is
// shown filtered, and cut where it would not fit on a line.
std::string other_name_line(const std::string& arrived_as, const std::string& named) {
    if (arrived_as.empty()) {
        return "";
    }
    constexpr size_t kShownName = 32;
    std::string shown = support::shown_text(arrived_as.substr(0, kShownName));
    if (arrived_as.size() > kShownName) {
        shown += "...";
    }
    return "The file sent was \"" + shown + "\", not " + named +
           " as named at File:. Nothing was posted.";
}

// The protocol number 1-4 the caller picks; the menu repeats until one is given.
int choose_protocol(Door& door) {
    for (;;) {
        const int number = protocol_number(ask_protocol(door));
        if (number != 0) {
            return number;
        }
        invalid_choice(door);
    }
}

// The caller sends the file through an upload protocol. True when it has arrived.
// `accepted` judges what arrived (size limit, the sysop's check) before the caller is told it
// was received.
// `limits` stop the transfer while the file comes in.
bool remote_intake(Door& door, UploadClaim& claim, ClaimSurvey& survey,
                   const std::function<bool()>& accepted,
                   const std::vector<platform::StopCheck>& limits,
                   const std::function<bool(const std::string&)>& told_limit) {
    static const char* const kBatchFiles[] = {"XMODEM-U.BAT", "YMODEM-U.BAT", "ZMODEM-U.BAT"};
    const int choice = choose_protocol(door);
    survey.stop();  // nothing of it may run once a program is started
    if (choice == 4) {
        return false;
    }
    TBLANK(door, 1);
    TCOLOR(door, 14, 0);
    print(door, "Start your Uploading Now !");
    // The batch file gets no file name on its command line; the claimed name travels in its
    // environment, for protocols that do not carry names themselves.
    TransferReport report;
    try {
        report = run_transfer(door, kBatchFiles[choice - 1],
                              {door.SESSION.PORTTEXT, door.SESSION.SPEEDTEXT}, claim.name(),
                              limits);
    } catch (const SessionEnd&) {
        // The session ended in the transfer (a hang-up, the time up): what arrived under the
        // name so far is this upload's, and goes with it.
        claim.adopt_arrival();
        throw;
    }
    // Whatever came under the name is this upload's, also after a failed transfer.
    const bool arrived = claim.adopt_arrival();
    const int16_t code = report.code;
    TBLANK(door, 2);
    if (told_limit(report.stop_reason)) {
        return false;
    }
    if (!protocol_succeeded(door, code, "Uploading",
                            other_name_line(report.arrived_as, claim.name()))) {
        log_refused(door, claim.name(),
                    report.arrived_as.empty() ? "protocol exit code " + std::to_string(code)
                                              : "sent under another name: " + report.arrived_as);
        return false;
    }
    // A protocol program may end well without storing anything under the name on the form.
    if (!arrived) {
        log_refused(door, claim.name(), "not received");
        print(door, "Warning: File Not Received. Nothing was posted.");
        wait_seconds(door, 3);
        return false;
    }
    if (!accepted()) {
        return false;
    }
    print(door, "Upload Sucessfull!");
    TBLANK(door, 1);
    pause_with(door, kContinuePrompt);
    return true;
}

}  // namespace

void UPLOAD(Door& door, ClaimSurvey* begun) {
    const Settings& settings = door.settings;
    // The claim's look through the base and the directory is made while the caller types. It
    // is let go with the upload, not at the claim: freeing what its thread gathered costs the
    // caller a tenth of a millisecond at the protocol menu, and nobody waits at the end.
    std::optional<ClaimSurvey> own;
    ClaimSurvey& survey = begun != nullptr ? *begun : own.emplace(&door.sys.watch);
    survey.start();
    const Form form = ask_form(door);
    if (form.to.empty() || form.subject.empty() || form.file.empty()) {
        return;
    }
    // A base that cannot take one more message refuses now, not after the caller has sent the
    // file and written the message; Save looks again (another node may fill it meanwhile).
    if (const int room = msgbase::can_take_message(); room != msgbase::kOk) {
        log_refused(door, form.file, msgbase::describe_error(room));
        refuse(door, msgbase::describe_error(room));
        return;
    }
    int64_t limit_kb = 0;
    if (!check_room(door, form.file, limit_kb)) {
        return;
    }
    // Ends with the upload: unless the message was posted, the file that arrived goes again, so
    // a failed intake, an abort, a hang-up or the time running out before Save leaves no file
    // that no message names.
    UploadClaim claim;
    if (!claim_name(door, form.file, claim, survey)) {
        return;
    }
    const auto accepted = [&] {
        survey.stop();  // before the sysop's check runs
        return check_size(door, claim.name(), limit_kb) &&
               check_arrival(door, settings.upload_check, claim.name());
    };
    const auto told_limit = [&](const std::string& stop_reason) {
        return told_transfer_limit(door, claim.name(), stop_reason, limit_kb);
    };
    // What arrived and is not posted goes here, with a line in the log saying why; a session
    // that ends meanwhile has logged its end first.
    try {
        const bool arrived = door.SESSION.console()
                                 ? console_intake(door, claim) && accepted()
                                 : remote_intake(door, claim, survey, accepted,
                                                 transfer_limits(settings, limit_kb), told_limit);
        const bool saved =
            arrived && EDITMSG(door, form.to, form.subject, claim.name(), claim.posted());
        remove_unposted(door, claim, !arrived ? "refused" : saved ? "not-posted" : "aborted");
    } catch (const SessionEnd& end) {
        remove_unposted(door, claim, end.reason.empty() ? "session-end" : end.reason);
        throw;
    }
}

}  // namespace parcelon
