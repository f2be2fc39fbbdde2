// The command line's subcommands: each parses its arguments, runs the
// engines and workflows, prints their results and returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "jobs/StoreJobs.h"

namespace kestrav::cli {

// The exit status of a store opened for `command`: kExitOk when opened,
// the usage status (naming the files it holds) when it holds several files
// and no --file-id chose one, kExitFailed after a reported failure.
int StoreFileStatus(const TStoreFileResult& opened, const std::string& command);

// On a source and a fragment store.
int Scan(const std::vector<std::string>& args);
int Recover(const std::vector<std::string>& args);
int Store(const std::vector<std::string>& args);
int CreateMdfCommand(const std::vector<std::string>& args);
int Check(const std::vector<std::string>& args);
int Combine(const std::vector<std::string>& args);
int CreateDataFileCommand(const std::vector<std::string>& args);

// On a written data file: the verifier's classes, the pages that are
// suspect or missing, and the tables they belong to.
int Verify(const std::vector<std::string>& args);

// On a data file, or a store's head page file with its fragments.
int Tables(const std::vector<std::string>& args);
int Rows(const std::vector<std::string>& args);
int Export(const std::vector<std::string>& args);

}  // namespace kestrav::cli
