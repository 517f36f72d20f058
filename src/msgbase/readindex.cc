/*
 * Reads the index file into a list of message positions in the data file. An entry begins with a
 * four-byte float, lowest byte first, that holds the position; the rest of the entry is not used
 * here. A bad entry becomes -1 instead of being left out, so positions[i] still belongs to entry
 * i.
 */
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/msgbase.h"
#include "platform/files/files.h"

namespace parcelon::msgbase {

int64_t entry_position(std::string_view entry) {
    if (entry.size() < 4) {
        return -1;
    }
    uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) {
        // Starts from the highest byte: 00 00 00 43 becomes 0x43000000, the float 128.
        bits = (bits << 8) | static_cast<unsigned char>(entry[static_cast<size_t>(i)]);
    }
    // A double holds both the float and the int32 limit exactly, so a stored 2147483648 is seen to
    // exceed 2147483647 and is refused below.
    const double stored = static_cast<double>(std::bit_cast<float>(bits));
    // Every position the door writes is a whole number: it needs no rounding.
    if (stored >= 1 && stored <= static_cast<double>(std::numeric_limits<int32_t>::max()) &&
        stored == static_cast<double>(static_cast<int64_t>(stored))) {
        return static_cast<int64_t>(stored);
    }
    // Fractions are rounded before the range test: 0.6 becomes position 1, 0.4 becomes 0 and
    // yields -1.
    const double value = std::nearbyint(stored);
    if (!std::isfinite(value) || value < 1 ||
        value > static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return -1;
    }
    return static_cast<int64_t>(value);
}

int READINDEX(const std::string& index_name, std::vector<int64_t>& positions) {
    positions.clear();
    platform::BinaryFile index;
    // Read-only first, so an index the user may not write can still be read.
    int result = index.open_read(index_name);
    if (result == ENOENT) {
        result = index.open(index_name, true);
    }
    if (result != 0) {
        return result;
    }
    int64_t length = 0;
    result = index.size(length);
    if (result != 0) {
        return result;
    }
    std::string bytes;
    result = index.read_at(1, static_cast<size_t>(length), bytes);
    if (result != 0) {
        return result;
    }
    // Whole entries only: the division drops an incomplete one at the end.
    const size_t count = bytes.size() / kEntrySize;
    positions.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        positions.push_back(
            entry_position(std::string_view(bytes).substr(i * kEntrySize, kEntrySize)));
    }
    result = index.close();
    // An error comes with an empty list, even when the entries had been read.
    if (result != 0) {
        positions.clear();
    }
    return result;
}

}  // namespace parcelon::msgbase
