/*
 * Turns a --waiting argument list into a printable line: the words are joined to a name, the live
 * messages addressed to it are counted, and the count is worded.
 */
#include "download/waiting.h"

#include "msgbase/live_messages.h"
#include "msgbase/msgbase.h"

namespace parcelon {

std::string waiting_line(int count) {
    if (count < 1) {
        return "";
    }
    return "You have " + std::to_string(count) + " file(s) waiting in Parcelon.";
}

int count_waiting(std::string_view name, int& count) {
    return msgbase::count_live(name, &msgbase::MSGHEADER::TONAME, count);
}

std::optional<std::string> waiting_asked(const std::vector<std::string>& args,
                                         std::string& failure) {
    failure.clear();
    // nullopt leaves the arguments to the caller; an empty string means the request was handled,
    // with no files or with failure set.
    if (args.empty() || args[0] != "--waiting") {
        return std::nullopt;
    }
    std::string name;
    for (size_t i = 1; i < args.size(); ++i) {
        name += (i > 1 ? " " : "") + args[i];
    }
    int count = 0;
    if (const int result = count_waiting(name, count); result != msgbase::kOk) {
        failure = msgbase::describe_error(result);
        return "";
    }
    const std::string line = waiting_line(count);
    return line.empty() ? line : line + "\n";
}

}  // namespace parcelon
