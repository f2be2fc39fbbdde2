// Windows has no loop devices and mounts no file system from a file the
// way Linux does: what reaches a source is the source itself (a file, or a
// volume or disk by its id), which ReachOfSource adds without a snapshot.
#include "platform/Storage.h"

namespace kestrav {

TStorageSnapshot ReadStorageSnapshot(const TSystemRoots&) { return {}; }

}  // namespace kestrav
