// The account file as the configuration names it. The path comes from the
// configuration, which the console can change; the agent must not be made
// to read, replace or delete any file it can reach through it. So the file
// stays inside the agent's own folders (the configuration file's folder and
// the working folder, where the default "parslab-creds.json" lies), and a
// path outside them, or through a link that leads out of them, is refused.
// A plain value; thread-safe as far as the file is.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "parslab/creds.h"

namespace korvane::parslab {

// The agent's own folders for the configuration file at `cfgPath`: its
// folder and the working folder.
std::vector<std::string> agentFolders(const std::string& cfgPath);

struct CredsFile {
  std::string path;
  std::vector<std::string> folders;  // empty: the working folder alone

  // An error naming the path when it lies outside the folders.
  base::Status check() const;
  // LoadCreds, SaveCredsEncrypted and the removal of the file, each after
  // check(). Removing a file that does not exist succeeds.
  base::Result<Creds> load() const;
  base::Status save(const Creds& creds) const;
  base::Status remove() const;
};

}  // namespace korvane::parslab
