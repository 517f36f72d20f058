#include "msgbase/names_snapshot.h"

#include <algorithm>
#include <string_view>

#include "msgbase/msgbase.h"
#include "support/text.h"

namespace parcelon::msgbase {

namespace {

// A header's FILENAME as base_names_file() compares it: trailing blanks cut, a-z in upper case.
std::string stored_name(std::string_view header) {
    std::string_view file = MSGHEADER::stored_field(header, &MSGHEADER::FILENAME);
    while (!file.empty() && file.back() == ' ') {
        file.remove_suffix(1);
    }
    return support::upper_case(file);
}

// How far the data must reach for the last message of `base` to stay as it was read; 0 when
// that message already runs past the end, which mending drops as a crash's leftover (and an
// append could then put another message at its place, under the same entry).
int64_t needed_length(const LiveBase& base) {
    if (base.count() == 0) {
        return 0;
    }
    const int64_t position = entry_position(
        std::string_view(base.entries).substr((base.count() - 1) * kEntrySize, kEntrySize));
    MSGHEADER header;
    if (position < 1 || READHEADER(base.data, position, header) != kOk) {
        return 0;
    }
    const int64_t header_end = position + static_cast<int64_t>(kHeaderSize) - 1;
    const int blocks = blocks_of(header);
    if (blocks < 1) {
        return header_end;  // mending leaves a message of unknown length where it is
    }
    const int64_t end = position + static_cast<int64_t>(blocks) * kBlockSize - 1;
    return end <= base.data.size() ? std::max(end, header_end) : 0;
}

}  // namespace

void NamesSnapshot::take() {
    usable_ = false;
    names_.clear();
    if (take_live_base(BaseLock::kShared, base_) != kOk) {
        return;
    }
    if (!base_.present) {
        usable_ = true;
        return;
    }
    read_to_ = needed_length(base_);
    if (base_.count() > 0 && read_to_ == 0) {
        return;
    }
    size_t damaged = 0;
    pass_headers(
        base_, 0,
        [this](std::string_view header) {
            std::string name = stored_name(header);
            if (!name.empty()) {
                names_.insert(std::move(name));
            }
            return true;
        },
        &damaged);
    usable_ = damaged == 0;
}

bool NamesSnapshot::names_file(const std::string& name, bool& named) const {
    if (!usable_) {
        return false;
    }
    LiveBase now;
    if (take_live_base(BaseLock::kShared, now) != kOk) {
        return false;
    }
    if (!now.present || !base_.present) {
        named = false;
        return !now.present && !base_.present;
    }
    if (!now.data.is_same_file(base_.data) || !now.entries.starts_with(base_.entries) ||
        now.data.size() < read_to_) {
        return false;
    }
    const std::string wanted = support::upper_case(name);
    if (wanted.empty()) {
        return false;
    }
    named = names_.count(wanted) != 0;
    if (!named) {
        pass_headers(now, base_.count(), [&](std::string_view header) {
            named = stored_name(header) == wanted;
            return !named;
        });
    }
    return true;
}

}  // namespace parcelon::msgbase
