// Start-up without the window: folders, notice file, settings path, the
// MainDatabase, and the one way worker threads are started.
#pragma once

#include <functional>
#include <string>

namespace pictorva {

namespace store {
struct Connection;
}

// Where the XDG folders are; filled from QStandardPaths by default, or set
// by tests and the command-line front end.
struct FolderRoots {
    std::string dataHome;    // XDG_DATA_HOME, no final "/"
    std::string configHome;  // XDG_CONFIG_HOME, no final "/"
    std::string pictures;    // the Pictures folder, no final "/"
};

FolderRoots standardFolderRoots();

// Sets every application value, creates the folders, writes the notice file,
// chooses the settings path and data folder, writes the MainDatabase template
// when the file is missing. Returns false only when nothing could be written.
bool prepareApplication(const FolderRoots& roots);

// Opens the MainDatabase (once) into the program-wide connection.
store::Connection& mainConnection();
bool openMainDatabase();

struct RunState;

// Starts the worker thread running entry, with control as the run that pause,
// continue and stop reach until entry clears it or returns; workerRunning()
// is true meanwhile. Returns false when the thread could not be created. The
// thread is kept, so that the window can wait for it before the program ends.
bool startWorker(RunState& control, std::function<void()> entry);
bool workerRunning();
// Asks the running task to stop and waits for its thread.
void stopAndJoinWorker();

// Creates a folder with all missing parents; true when it exists afterwards.
bool makePath(const std::string& folder);
// Creates one folder level; true when it exists afterwards.
bool makeFolder(const std::string& folder);

}  // namespace pictorva
