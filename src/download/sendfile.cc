#include "download/sendfile.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "context/session_end.h"
#include "download/sender_notice.h"
#include "platform/files/files.h"
#include "support/board_file.h"
#include "support/fexist.h"
#include "support/shown_text.h"
#include "support/size2kb.h"
#include "support/text.h"
#include "terminal/protocol.h"
#include "terminal/terminal.h"

namespace parcelon {

namespace {

struct Protocol {
    const char* batch_file;
    const char* name;
    int16_t block_size;  // 0: no time estimate
};

constexpr Protocol kProtocols[] = {
    {"XMODEM-D.BAT", "Xmodem", 0},
    {"YMODEM-D.BAT", "Ymodem", 1024},
    {"ZMODEM-D.BAT", "Zmodem", 1024},
};
constexpr int kAbort = 4;

// Bytes per second for the time estimate; other speeds get none.
int bytes_per_second(const std::string& speed) {
    if (speed == "2400") {
        return 235;
    }
    if (speed == "1200") {
        return 118;
    }
    if (speed == "300") {
        return 30;
    }
    return 0;
}

const std::string kClosingLine = [] {
    std::string line = "\xC0";
    for (int i = 0; i < 21; ++i) {
        line += "=\xC4";
    }
    return line + "=\xD9";
}();

void refuse(Door& door, const char* reason) {
    TBLANK(door, 1);
    TCOLOR(door, 12, 0);
    print(door, reason);
    wait_seconds(door, 3);
}

// The message the caller answered D to, read again right before the file goes.
struct Answered {
    platform::BinaryFile& data;
    int64_t position;
    msgbase::MSGHEADER& header;

    // True while it is the live message shown; told in one line when not.
    bool still_there(Door& door) const {
        const int result = msgbase::confirm_live(data, position, header);
        if (result != msgbase::kOk) {
            tell_gone_or_failed(door, result);
        }
        return result == msgbase::kOk;
    }
    std::string number() const { return support::trim_right(header.MSGNUM); }

    // Marks the message delivered, and only then logs it so: the log and the base agree. When
    // it cannot be marked (it is gone, the base failed) that is told and logged.
    bool mark_delivered(Door& door, std::vector<LogField> fields) const {
        const int result = msgbase::mark_live(data, position, header, "-");
        fields.push_back({"result", result == msgbase::kOk ? "delivered" : "unmarked"});
        log_event(door, "delivery", fields);
        if (result == msgbase::kOk) {
            tell_sender(door, header, msgbase::Notice::Kind::kCollected);
        }
        if (result != msgbase::kOk) {
            if (result != msgbase::kGone) {
                log_event(door, "base-error",
                          {{"during", "status"}, {"error", msgbase::describe_error(result)}});
            }
            tell_gone_or_failed(door, result);
        }
        return result == msgbase::kOk;
    }
};

// Why a transfer that ended with 0 still did not give the caller the file, or "".
std::string not_received(const TransferReport& report, int64_t size) {
    if (report.refused) {
        return "skipped";
    }
    if (report.moved.to_caller < static_cast<uint64_t>(size)) {
        return "short";
    }
    return "";
}

Delivery console_copy(Door& door, const std::string& file, const Answered& message) {
    TBLANK(door, 2);
    print(door, "<Input Path and Name.Ext of Local file to 'Download' Or Leave BLANK to abort.>");
    print(door, "Example:   C:\\DOWNLOADS\\MYFILE.ZIP  - So MYFILE.ZIP is the name to 'Download'.");
    print(door, "");
    print_stay(door, "Destination Path/Name : ");
    std::string destination;
    TINPUT(door, destination);
    if (support::FEXIST(destination)) {
        print(door, "");
        TCOLOR(door, 12, 0);
        print(door, "Warning: File Already Exists. You'll have to Restart Again.");
        print(door, "");
        pause_with(door, kContinuePrompt);
        return Delivery::kLeave;
    }
    if (!message.still_there(door)) {
        return Delivery::kLeave;
    }
    const bool copied = copy_with_report(
        door, file, destination, "Copying File to Given Directory...", "Download Sucessfull!");
    std::vector<LogField> fields = {
        {"number", message.number()}, {"file", file}, {"protocol", "copy"}, {"to", destination}};
    if (!copied) {
        fields.push_back({"result", "failed"});
        log_event(door, "delivery", fields);
        return Delivery::kLeave;
    }
    return message.mark_delivered(door, fields) ? Delivery::kDelivered : Delivery::kLeave;
}

// Asks until the caller picks 1-4. Every pass takes the file's size afresh; false when the
// file can no longer be opened.
bool choose_protocol(Door& door, const std::string& file, int& choice, int64_t& size) {
    for (;;) {
        const std::string selection = ask_protocol(door);
        // Opened for reading only, so a file that has gone is never created empty.
        platform::BinaryFile probe;
        if (probe.open_read(file) != 0 || probe.size(size) != 0) {
            return false;
        }
        probe.close();
        choice = protocol_number(selection);
        if (choice != 0) {
            return true;
        }
        invalid_choice(door);
    }
}

// What the caller is about to receive: the file, its size and blocks, the protocol and, where
// the line's speed (the drop file's text) is known, how long it should take.
void announce(Screens to, const std::string& speed, const std::string& file, int64_t size,
              const Protocol& protocol) {
    const std::string size_text = std::to_string(size);
    const int64_t blocks =
        protocol.block_size == 0 ? size / 128 + 1 : int64_t{support::SIZE2KB(size_text)} + 1;
    TBLANK(to, 1);

    std::string estimate;
    if (int rate = bytes_per_second(speed); protocol.block_size != 0 && rate != 0) {
        estimate = minutes_text(static_cast<double>(protocol.block_size) / rate *
                                static_cast<double>(blocks) / 60);
    }
    TCOLOR(to, 3, 0);
    print(to, "Sending File : " + support::shown_text(file));
    TCOLOR(to, 7, 0);
    print(to, " Size/Blocks : " + size_text + ", " + std::to_string(blocks) + " Block(s)");
    TCOLOR(to, 2, 0);
    print(to, std::string("    Protocol : ") + protocol.name);
    if (!estimate.empty()) {
        TCOLOR(to, 5, 0);
        print(to, "  Time Aprox : " + estimate + " Min(s)/Sec(s).");
    }
    TCOLOR(to, 5, 0);
    print(to, kClosingLine);
    TCOLOR(to, 14, 4);
    print(to, "Start your Downloading Now !");
    TCOLOR(to, 7, 0);
}

// `file` as the message names it, `on_disk` as the directory spells it.
Delivery transfer(Door& door, const std::string& file, const std::string& on_disk,
                  const Answered& message) {
    int choice = 0;
    int64_t size = 0;
    if (!choose_protocol(door, on_disk, choice, size)) {
        refuse(door, "Warning: The file of this message is missing.");
        return Delivery::kLeave;
    }
    if (choice == kAbort || !message.still_there(door)) {
        return Delivery::kLeave;
    }
    const Protocol& protocol = kProtocols[choice - 1];
    const Session& session = door.SESSION;
    announce(door, door.SESSION.SPEEDTEXT, file, size, protocol);

    // The file name comes from another user's message, so it travels as one argument of its
    // own and never through a command line. The protocol program gets the name the file has
    // on disk.
    std::vector<LogField> fields = {
        {"number", message.number()}, {"file", file}, {"protocol", protocol.name}};
    TransferReport report;
    try {
        report = run_transfer(door, protocol.batch_file,
                              {session.PORTTEXT, session.SPEEDTEXT, on_disk});
    } catch (const SessionEnd& end) {
        // The session ended in the transfer (a hang-up, the time up): the message stays
        // waiting, and the log says so beside the transfer's line.
        fields.push_back({"result", end.reason.empty() ? "session-end" : end.reason});
        log_event(door, "delivery", fields);
        throw;
    }
    fields.push_back({"exit", std::to_string(report.code)});
    fields.push_back({"sent", std::to_string(report.moved.to_caller)});
    TBLANK(door, 2);
    if (report.code != 0) {
        fields.push_back({"result", "failed"});
        log_event(door, "delivery", fields);
        protocol_succeeded(door, report.code, "Downloading");
        return Delivery::kFailed;
    }
    if (const std::string why = not_received(report, size); !why.empty()) {
        fields.push_back({"result", why});
        log_event(door, "delivery", fields);
        protocol_succeeded(door, report.code, "Downloading");
        print(door, "Warning: Error Downloading!");
        print(door, why == "skipped" ? "Your program skipped the file: one of that name may be "
                                       "there already."
                                     : "Your program did not take the whole file.");
        wait_seconds(door, 3);
        return Delivery::kFailed;
    }
    if (!message.mark_delivered(door, fields)) {
        return Delivery::kLeave;
    }
    protocol_succeeded(door, report.code, "Downloading");
    print(door, "Download Sucessfull!");
    pause_with(door, kContinuePrompt);
    return Delivery::kDelivered;
}

}  // namespace

std::string minutes_text(double minutes) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", minutes);
    std::string text = buffer;
    if (text.find_first_of("eE") != std::string::npos) {
        std::snprintf(buffer, sizeof buffer, "%.15f", minutes);
        text = buffer;
        if (text.find('.') != std::string::npos) {
            text.erase(text.find_last_not_of('0') + 1);
            if (text.back() == '.') {
                text.pop_back();
            }
        }
    }
    if (text.starts_with("0.")) {
        text.erase(0, 1);
    }
    if (size_t point = text.find('.'); point != std::string::npos && text.size() > point + 3) {
        text.resize(point + 3);
    }
    return text;
}

void tell_gone_or_failed(Door& door, int code) {
    TCOLOR(door, 12, 0);
    print(door, code == msgbase::kGone ? "The message is no longer there."
                                       : msgbase::describe_error(code));
    wait_seconds(door, 3);
}

Delivery SENDFILE(Door& door, platform::BinaryFile& data, int64_t position,
                  msgbase::MSGHEADER& header) {
    const Answered message{data, position, header};
    if (!message.still_there(door)) {
        return Delivery::kLeave;
    }
    const std::string file = support::trim_right(header.FILENAME);
    if (!support::is_board_file_name(file)) {
        refuse(door, "Warning: This message names no valid file.");
        return Delivery::kLeave;
    }
    // Looked up once: the name is stored in upper case and the file often has another letter
    // case, and each test under the stored name would read the whole directory.
    const std::string on_disk = platform::find_file(file);
    if (!support::FEXIST(on_disk)) {
        refuse(door, "Warning: The file of this message is missing.");
        return Delivery::kLeave;
    }
    return door.SESSION.console() ? console_copy(door, on_disk, message)
                                  : transfer(door, file, on_disk, message);
}

}  // namespace parcelon
