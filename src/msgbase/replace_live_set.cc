#include <cerrno>
#include <string>

#include "msgbase/msgbase.h"
#include "platform/files.h"

namespace parcelon::msgbase {

namespace {

void note(int result, int& first) {
    if (result != 0 && result != ENOENT && first == 0) {
        first = result;
    }
}

// Moves a rebuild counter or index over the live one; when the rebuild file is missing an
// empty live file takes its place, which the readers treat as a new counter or index.
int move_or_create(const std::string& from, const std::string& to) {
    const int result = platform::rename_file(from, to);
    if (result != ENOENT) {
        return result;
    }
    platform::BinaryFile empty;
    const int created = empty.open(to, true);
    return created != 0 ? created : empty.close();
}

}  // namespace

int replace_live_set() {
    const FileSet live = live_set();
    const FileSet rebuild = rebuild_set();
    int first = 0;
    note(platform::remove_file(live.dat), first);
    note(platform::remove_file(live.cnt), first);
    note(platform::remove_file(live.ndx), first);

    const int moved = platform::rename_file(rebuild.dat, live.dat);
    if (moved == ENOENT) {
        return first;  // nothing was kept: the base is gone until the next posting
    }
    if (moved != 0) {
        note(moved, first);
        return first;  // the rebuild set stays whole where it is
    }
    note(move_or_create(rebuild.cnt, live.cnt), first);
    note(move_or_create(rebuild.ndx, live.ndx), first);
    return first;
}

}  // namespace parcelon::msgbase
