// The recording folder handler: a desktop entry for inode/directory, its mimeapps.list default,
// and the script it runs.
#include "tests/support/folder_handler.h"

#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstdlib>

namespace vx::testing {

namespace fs = std::filesystem;

// Builds a throwaway desktop under one folder. The member initialisers redirect the XDG lookups
// there first; the body then writes a shell script, a desktop entry whose Exec line runs it, and
// the list that makes the entry the folder default. Each run appends its argument to the record
// file, which recorded reads back.
RecordingFolderHandler::RecordingFolderHandler(const fs::path &desktop)
    : record_(desktop / "opened.txt"), data_("XDG_DATA_HOME", (desktop / "data").string()),
      data_dirs_("XDG_DATA_DIRS", (desktop / "none").string()),
      config_("XDG_CONFIG_HOME", (desktop / "config").string()), vfs_("GIO_USE_VFS", "local") {
    auto script = desktop / "open-folder.sh";
    write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record_.string() + "'\n");
    // The Exec line names the script itself, not a shell, so it needs its execute bit.
    fs::permissions(script, fs::perms::owner_all);
    write_file(desktop / "data/applications/vx-test-folder.desktop",
               "[Desktop Entry]\nType=Application\nName=Folder\nExec=" + script.string() +
                   " %f\nMimeType=inode/directory;\n");
    write_file(desktop / "config/mimeapps.list",
               "[Default Applications]\ninode/directory=vx-test-folder.desktop\n");
}

std::string RecordingFolderHandler::recorded() const {
    return read_file(record_);
}

void exit_with(const std::string &failure) {
    if (!failure.empty())
        std::fprintf(stderr, "%s\n", failure.c_str());
    // _Exit runs no destructors or atexit handlers and need not flush stdio, so the message is
    // flushed first.
    std::fflush(stderr);
    std::_Exit(failure.empty() ? 0 : 1);
}

} // namespace vx::testing
