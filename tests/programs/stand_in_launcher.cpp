// A small stand-in for a newly installed launcher build: reports its version (the text of
// "version.txt" beside it), its process id, the descriptors it was started with, and whether it
// could take the single-instance lock, as one JSON line appended to the file VX_HOST_REPORT names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main() {
    char exe[4096] = {};
    if (::readlink("/proc/self/exe", exe, sizeof exe - 1) < 0)
        return 5;
    std::string folder(exe);
    folder.resize(folder.rfind('/'));
    std::ifstream version_file(folder + "/version.txt");
    std::string version;
    std::getline(version_file, version);
    version_file.close();

    std::string fds;
    if (DIR *dir = ::opendir("/proc/self/fd")) {
        int own = ::dirfd(dir);
        while (auto *entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
                continue;
            fds += (fds.empty() ? "" : ",") + std::string(entry->d_name);
        }
        ::closedir(dir);
    }

    bool locked = false;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR")) {
        std::string lock = std::string(runtime) + "/com.vexmoor.launcher/instance.lock";
        int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    }

    const char *report = std::getenv("VX_HOST_REPORT");
    if (report == nullptr)
        return 6;
    std::ofstream(report, std::ios::app)
        << "{\"event\":\"started\",\"version\":\"" << version << "\",\"pid\":" << ::getpid()
        << ",\"fds\":\"" << fds << "\",\"instanceLock\":" << (locked ? "true" : "false") << "}\n";
    return 0;
}
