// Every record read from a data file is first checked against the file's length, so a damaged
// index or BLOCKS field can never send a read or a rewrite outside the file.
#pragma once

#include <cstdint>

#include "platform/files/files.h"

namespace parcelon::msgbase {

// kOk when `count` bytes from 1-based `position` lie inside `data`, kDamaged when they do
// not, or an errno value when the length cannot be had.
int check_inside(const platform::BinaryFile& data, int64_t position, int64_t count);

// For a writer holding `held`, the exclusive lock: kOk when `data` is still the live data file,
// once a purge that a crash cut off is finished (it has replaced the base in effect); kReplaced
// when a purge has put a rebuilt base in its place; ENOLCK when `held` is not the exclusive
// lock; or the code of the finishing that failed.
int check_still_live(const platform::BinaryFile& data, const platform::FileLock& held);

}  // namespace parcelon::msgbase
