#include "app/startup.h"

#include <sys/stat.h>

#include <QStandardPaths>
#include <QString>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/appvalues.h"
#include "app/state.h"
#include "store/store.h"

namespace pictorva {
namespace {

// A file on disk beside the databases, read by whoever opens the folder:
// in Chinese whatever the language, like the file's own name.
const char kNoticeText[] =
    "本目录为数据保存目录,用户请勿手动修改或删除本目录下任何文件,以免相应的软件运行出错\r\n";

std::string withoutFinalSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool writeNotice(const std::string& folder) {
    FILE* f = std::fopen((folder + "用户注意.txt").c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(kNoticeText, 1, sizeof kNoticeText - 1, f) == sizeof kNoticeText - 1;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

FolderRoots standardFolderRoots() {
    auto path = [](QStandardPaths::StandardLocation loc) {
        return withoutFinalSlash(QStandardPaths::writableLocation(loc).toStdString());
    };
    FolderRoots roots;
    roots.dataHome = path(QStandardPaths::GenericDataLocation);
    roots.configHome = path(QStandardPaths::GenericConfigLocation);
    roots.pictures = path(QStandardPaths::PicturesLocation);
    return roots;
}

bool makeFolder(const std::string& folder) {
    std::string f = withoutFinalSlash(folder);
    if (f.empty()) return false;
    if (::mkdir(f.c_str(), 0755) == 0) return true;
    return errno == EEXIST && isFolder(f);
}

bool makePath(const std::string& folder) {
    std::string f = withoutFinalSlash(folder);
    if (f.empty()) return false;
    for (std::size_t i = 1; i < f.size(); ++i) {
        if (f[i] == '/') {
            std::string part = f.substr(0, i);
            if (!isFolder(part)) ::mkdir(part.c_str(), 0755);
        }
    }
    return makeFolder(f);
}

bool prepareApplication(const FolderRoots& roots) {
    AppValues& v = appValues();
    v.softwareName = "Pictorva";
    v.versionText = kProgramVersion;

    // The settings path and the data folder follow from whether the notice
    // file can be written into the normal data folder.
    const std::string morlen = roots.dataHome + "/Morlen/";
    makePath(morlen);
    const bool morlenWritable = writeNotice(morlen);
    if (morlenWritable) {
        v.dataFolder = morlen;
        v.settingsPath = morlen + "Duzerizoza.p";
    } else {
        makePath(roots.configHome);
        v.settingsPath = roots.configHome + "/Tavrel.txt";
        v.dataFolder = roots.configHome + "/3d/";
        makePath(v.dataFolder);
    }

    makePath(roots.dataHome + "/" + v.softwareName);
    v.taskDbFolder = roots.dataHome + "/" + v.softwareName + "/Setting/";
    makeFolder(v.taskDbFolder);

    v.pictureRoot = roots.pictures + "/" + v.softwareName + "/";
    v.mainDatabasePath = v.dataFolder + v.softwareName + ".mdb";
    bool ok = true;
    if (!fileExists(v.mainDatabasePath)) ok = store::writeMainTemplate(v.mainDatabasePath);
    return morlenWritable || ok;
}

store::Connection& mainConnection() {
    static store::Connection c;
    return c;
}

bool openMainDatabase() {
    return store::openMainDatabase(mainConnection(), appValues().mainDatabasePath);
}

namespace {
std::mutex workerGuard;
// The window joins the thread before it ends the program; a program that
// ends otherwise (a test, a signal) detaches it: a joinable thread's
// destructor would end the program with std::terminate.
struct KeptThread {
    std::thread thread;
    ~KeptThread() {
        if (thread.joinable()) thread.detach();
    }
} kept;
std::thread& worker = kept.thread;
std::atomic<bool> working{false};
}  // namespace

bool workerRunning() {
    return working;
}

bool startWorker(RunState& control, std::function<void()> entry) {
    std::lock_guard lock(workerGuard);
    // One task at a time: an earlier thread has ended its work by now.
    if (worker.joinable()) worker.join();
    working = true;
    setControlledRun(&control);
    try {
        worker = std::thread([entry = std::move(entry)]() mutable {
            entry();
            setControlledRun(nullptr);
            // What the entry captured (the run, its queue) goes before the
            // thread counts as ended.
            entry = nullptr;
            working = false;
        });
    } catch (const std::system_error&) {
        setControlledRun(nullptr);
        working = false;
        return false;
    }
    return true;
}

void stopAndJoinWorker() {
    stopControlledRun();
    std::lock_guard lock(workerGuard);
    if (worker.joinable()) worker.join();
}

}  // namespace pictorva
