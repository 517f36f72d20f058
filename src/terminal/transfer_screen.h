// The local screen while a protocol program runs: the elapsed time keeps ticking on the status
// bar, the transfer's progress takes the frame row above it, and what the program writes to its
// standard error appears in window 1, made harmless. The caller sees none of it.
#pragma once

#include <string>
#include <string_view>

#include "context/local_screen.h"
#include "context/session.h"
#include "platform/clock/clock.h"
#include "platform/console/console.h"
#include "platform/process/relay.h"

namespace parcelon {

class TransferScreen : public platform::RelayObserver {
  public:
    TransferScreen(const Session& session, LocalScreen& local, platform::Clock& clock,
                   platform::Console& console)
        : session_(session), local_(local), clock_(clock), console_(console) {}

    void progress(const platform::RelayCounts& counts) override;
    // Lines end at LF; a CR starts its line again, as on a terminal, so a program that redraws
    // its progress line leaves only the last state of it.
    void error_output(std::string_view bytes) override;
    // Shows what is left of a last line without its LF.
    void finish();
    // The counts of the last progress report: at the end, what the whole transfer moved.
    const platform::RelayCounts& moved() const { return moved_; }
    // A line of the program's standard error said the caller's side skipped or refused the
    // file (lrzsz: "skipped: NAME", "receiver skipped", "got ZSKIP", "refused").
    bool refused() const { return refused_; }

  private:
    void show(const std::string& line);
    // Looks at a line of standard error as it ends or starts again.
    void judge(const std::string& line);

    const Session& session_;
    LocalScreen& local_;
    platform::Clock& clock_;
    platform::Console& console_;
    platform::RelayCounts moved_;
    std::string line_;
    bool returned_ = false;  // a CR came: the next character starts the line again
    bool refused_ = false;
};

// The frame row (row 24) during a transfer: bytes sent to and received from the caller and the
// rate over both, in the frame's box characters, 80 columns.
std::string transfer_frame(const platform::RelayCounts& counts);

}  // namespace parcelon
