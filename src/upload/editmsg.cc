#include "upload/editmsg.h"

#include <cstdint>
#include <cstdio>

#include "msgbase/msgbase.h"
#include "support/text.h"
#include "terminal/terminal.h"
#include "upload/postmsg.h"

namespace parcelon {

namespace {

constexpr int kMaxLines = 15;
constexpr size_t kMaxLineLength = 72;

// Word wrap is on only while lines are taken, and nothing carried out of the last line may
// leak into the next prompt, even when the session ends in the middle of a line.
class WrapScope {
  public:
    explicit WrapScope(Session& session) : session_(session) {
        session_.WRAPMODE = -1;
        session_.WRAPCARRY.clear();
    }
    ~WrapScope() {
        session_.WRAPMODE = 0;
        session_.WRAPCARRY.clear();
    }
    WrapScope(const WrapScope&) = delete;
    WrapScope& operator=(const WrapScope&) = delete;

  private:
    Session& session_;
};

std::string line_prompt(int number) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d] ", number);
    return text;
}

// The message text: each line cut to 72 characters and followed by its end mark.
std::string write_lines(Door& door) {
    print(door, "");
    print(door, "");
    TCOLOR(door, 14, 0);
    print(door, "      < Start writing you message. Leave a BLANK line to End. 15 Lines Max >");
    print(door, "");
    TCOLOR(door, 2, 0);

    std::string text;
    WrapScope wrap(door.SESSION);
    for (int number = 1; number <= kMaxLines; ++number) {
        print_stay(door, line_prompt(number));
        std::string line;
        TINPUT(door, line);
        print(door, "");
        if (line.empty()) {
            break;
        }
        if (line.size() > kMaxLineLength) {
            line.resize(kMaxLineLength);
        }
        text += line;
        text += msgbase::kLineEnd;
    }
    return text;
}

}  // namespace

bool EDITMSG(Door& door, const std::string& to, const std::string& subject, const std::string& file,
             bool& posted) {
    return EDITMSG(door, std::vector<std::string>{to}, subject, file, posted);
}

bool EDITMSG(Door& door, const std::vector<std::string>& to, const std::string& subject,
             const std::string& file, bool& posted) {
    std::string text = write_lines(door);
    for (;;) {
        TBLANK(door, 1);
        TCOLOR(door, 14, 0);
        print_stay(door, "Would you Like to [A]bort, [R]estart or [S]ave : ");
        TCOLOR(door, 3, 0);
        std::string answer;
        TINPUT(door, answer);
        answer = support::upper_case(answer);
        if (answer == "S") {
            POSTMSG(door, to, subject, file, text, posted);
            return true;
        }
        if (answer == "R") {
            text = write_lines(door);
        } else if (answer == "A") {
            return false;  // the upload that took the file in removes it again
        }
    }
}

}  // namespace parcelon
