/*
 * Names the live and rebuild sets, in FileSet's member order: dat, ndx, cnt.
 */
#include "msgbase/msgbase.h"

namespace parcelon::msgbase {

FileSet live_set() {
    return {"MESSAGES.DAT", "MESSAGES.NDX", "MESSAGES.CNT"};
}

FileSet rebuild_set() {
    return {"TEMP.DAT", "TEMP.NDX", "TEMP.CNT"};
}

}  // namespace parcelon::msgbase
