#include "terminal/protocol.h"

#include <optional>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/path_search.h"
#include "support/board_file.h"
#include "support/runprog.h"
#include "terminal/output.h"

namespace parcelon {

namespace {

constexpr int16_t kBatchFileMissing = -254;
constexpr const char* kUploadFileVariable = "PARCELON_FILE";

}  // namespace

std::string find_batch_file(const std::string& name) {
    // Batch files are found by bare names only; a name with a path would let the caller's
    // choice reach outside the board directory and the search path.
    if (name.empty() || name.find('/') != std::string::npos) {
        return "";
    }
    const std::string here = platform::find_file(name);
    if (platform::is_readable_regular_file(here)) {
        // With a slash, the runner takes it as a path instead of searching PATH again.
        return "./" + here;
    }
    return platform::find_in_path(name);
}

int16_t run_batch(Door& door, const std::string& name, const std::vector<std::string>& args,
                  const std::string& upload_file) {
    const std::string path = find_batch_file(name);
    if (path.empty()) {
        return kBatchFileMissing;
    }
    std::vector<std::string> argv;
    if (!platform::is_executable(path)) {
        argv.push_back("/bin/sh");
    }
    argv.push_back(path);
    argv.insert(argv.end(), args.begin(), args.end());

    std::optional<platform::ScopedEnvironmentVariable> exported;
    if (!upload_file.empty() && support::is_board_file_name(upload_file)) {
        exported.emplace(kUploadFileVariable, upload_file);
    }
    door.sys.console.suspend();
    const int16_t code = support::RUNPROG(door.sys.runner, argv, door.sys.line.child_input_fd(),
                                          door.sys.line.child_output_fd());
    door.sys.console.resume();
    refresh_local(door);
    return code;
}

}  // namespace parcelon
