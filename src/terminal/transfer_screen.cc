/*
 * Draws a running transfer on the local screen and watches the program's error text for a refusal.
 * Bytes gather in line_ across calls, so a line may arrive in pieces; each finished line is
 * judged, then shown. finish must follow the last output, or a last line without LF is neither
 * judged nor shown.
 */
#include "terminal/transfer_screen.h"

#include "screen/window.h"
#include "support/shown_text.h"
#include "support/text.h"
#include "terminal/output.h"
#include "terminal/statusbar.h"
#include "terminal/timeleft.h"

namespace parcelon {

namespace {

// A line longer than this is cut: two rows of the window are plenty for a progress report.
constexpr size_t kLineLimit = 158;
constexpr size_t kFrameWidth = screen::VideoMemory::kColumns;
constexpr char kHorizontal = '\xc4';

}  // namespace

std::string transfer_frame(const platform::RelayCounts& counts) {
    const uint64_t total = counts.to_caller + counts.from_caller;
    // Multiplying first keeps the fraction: 1500 bytes in 2000 ms give 750, where dividing first
    // would give 0. No elapsed time gives 0 instead of a division by zero.
    const uint64_t rate =
        counts.elapsed_ms > 0 ? total * 1000 / static_cast<uint64_t>(counts.elapsed_ms) : 0;
    std::string frame = "\xc3\xc4\xc4[ Sent " + std::to_string(counts.to_caller) +
                        " ]\xc4\xc4\xc4[ Received " + std::to_string(counts.from_caller) +
                        " ]\xc4\xc4\xc4[ " + std::to_string(rate) + " cps ]";
    // Pads a short text and cuts a long one, so the closing tee stays in the last column.
    frame.resize(kFrameWidth - 1, kHorizontal);
    return frame + "\xb4";
}

void TransferScreen::progress(const platform::RelayCounts& counts) {
    moved_ = counts;
    STATUSBAR(session_, local_, time_on_line(session_, clock_));
    // Must come after STATUSBAR, which writes the plain frame line on this same row.
    screen::VIDWRITE(local_.screen, transfer_frame(counts), kFrameRow, 1, 0, -1);
    refresh_local(local_, console_);
}

void TransferScreen::error_output(std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\n') {
            judge(line_);
            show(line_);
            line_.clear();
            returned_ = false;
        } else if (c == '\r') {
            // Only marked here, so that CR LF still shows its line, while "10%", CR, "20%", LF
            // shows just "20%".
            returned_ = true;
        } else {
            if (returned_) {
                // The overwritten text is never shown, but a refusal in it still counts.
                judge(line_);
                line_.clear();
                returned_ = false;
            }
            if (line_.size() < kLineLimit) {
                line_.push_back(c);
            }
        }
    }
}

void TransferScreen::finish() {
    judge(line_);
    show(line_);
    line_.clear();
    returned_ = false;
}

void TransferScreen::judge(const std::string& line) {
    const std::string upper = support::upper_case(line);
    for (const char* word : {"SKIPPED", "ZSKIP", "REFUSED"}) {
        refused_ = refused_ || upper.find(word) != std::string::npos;
    }
}

void TransferScreen::show(const std::string& line) {
    if (line.empty()) {
        return;
    }
    window_write(local_, support::shown_text(line) + "\r\n");
}

}  // namespace parcelon
