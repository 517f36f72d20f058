#include "msgbase/names_snapshot.h"

#include <algorithm>
#include <string_view>

#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon::msgbase {

namespace {

// Entries appended after the pass that the room for the index holds without growing.
constexpr size_t kRoomForAppends = 4096 / kEntrySize;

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
    int64_t length = 0;
    return base.data.size(length) == 0 && end <= length ? std::max(end, header_end) : 0;
}

}  // namespace

void NamesSnapshot::take(const std::atomic<bool>* stop) {
    usable_ = false;
    passed_ = 0;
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
    names_.reserve(base_.count());
    index_room_.assign(base_.entries.size() + kRoomForAppends * kEntrySize, '\0');
    size_t damaged = 0;
    pass_headers(
        base_, 0,
        [this, stop](std::string_view header) {
            const std::string_view name = MSGHEADER::stored_file_name(header);
            if (!name.empty()) {
                names_.push_back(platform::folded_hash(name));
            }
            ++passed_;
            return stop == nullptr || !stop->load(std::memory_order_relaxed);
        },
        &damaged);
    // A damaged entry among those read may come to name a file later (one pointing past the
    // data, say): no use then. The entries left to the question are read as they are then.
    usable_ = damaged == 0;
}

bool NamesSnapshot::names_file(const std::string& name, bool& named) {
    if (!usable_) {
        return false;
    }
    LiveBase now;
    now.entries.swap(index_room_);
    if (take_live_base(BaseLock::kShared, now) != kOk) {
        return false;
    }
    if (!now.present || !base_.present) {
        named = false;
        return !now.present && !base_.present;
    }
    int64_t length = 0;
    if (!now.data.is_same_file(base_.data) || !now.entries.starts_with(base_.entries) ||
        now.data.size(length) != 0 || length < read_to_) {
        return false;
    }
    // One look through the hashes costs less than sorting them would at the end of the pass,
    // which a stop could not cut short.
    if (name.empty() ||
        std::find(names_.begin(), names_.end(), platform::folded_hash(name)) != names_.end()) {
        return false;
    }
    named = false;
    pass_headers(now, passed_, [&](std::string_view header) {
        named = platform::equal_ignoring_case(MSGHEADER::stored_file_name(header), name);
        return !named;
    });
    return true;
}

}  // namespace parcelon::msgbase
