#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace mirelka {

// The "drives" of this platform as the chromatogram browser shows them: the file-system
// root first, then the mount points of the mounted volumes a user picks files from
// (removable media, other disks, network shares), never the kernel's pseudo file systems
// nor the volumes of the operating system itself (/boot, /usr, /var, snap images...),
// whose folders stay reachable under "/" anyway. Each is a full path; "/" is the only one
// that ends in a separator. The list is never empty: "/" is always there.
QStringList logicalDriveRoots();

// One mounted volume as the system reports it.
struct MountRecord {
  QString path;            // the mount point
  QString fileSystemType;  // "ext4", "vfat", "cifs", "proc"...
  QString device;          // "/dev/sdb1", "//server/share", "server:/export", "proc"...
  bool ready = true;       // mounted, valid and answering
};

// The drives among the mounted volumes: "/" first, then the mount points of the ready
// volumes that are neither pseudo file systems nor parts of the operating system, each
// once, sorted by path. Mount points that are not absolute paths are ignored.
QStringList pickDriveRoots(const std::vector<MountRecord>& mounts);

}  // namespace mirelka
