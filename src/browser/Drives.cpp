#include "browser/Drives.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStorageInfo>

namespace mirelka {

namespace {

// File systems that hold no user's files: the kernel's views of itself, memory-backed
// scratch space, automounter triggers, container layers and read-only package images.
// Removable media (vfat, exfat, ntfs, iso9660, udf...), disks and network shares (nfs,
// cifs, smb3, sshfs) are not among them.
bool isPseudoFileSystem(const QString& type) {
  static const QSet<QString> pseudo{
      QStringLiteral("autofs"),     QStringLiteral("binfmt_misc"), QStringLiteral("bpf"),
      QStringLiteral("cgroup"),     QStringLiteral("cgroup2"),     QStringLiteral("configfs"),
      QStringLiteral("debugfs"),    QStringLiteral("devfs"),       QStringLiteral("devpts"),
      QStringLiteral("devtmpfs"),   QStringLiteral("efivarfs"),    QStringLiteral("fusectl"),
      QStringLiteral("hugetlbfs"),  QStringLiteral("mqueue"),      QStringLiteral("nfsd"),
      QStringLiteral("nsfs"),       QStringLiteral("proc"),        QStringLiteral("pstore"),
      QStringLiteral("ramfs"),      QStringLiteral("rpc_pipefs"),  QStringLiteral("securityfs"),
      QStringLiteral("selinuxfs"),  QStringLiteral("sysfs"),       QStringLiteral("tmpfs"),
      QStringLiteral("tracefs"),    QStringLiteral("overlay"),     QStringLiteral("aufs"),
      QStringLiteral("squashfs"),   QStringLiteral("fuse.gvfsd-fuse"),
      QStringLiteral("fuse.lxcfs"), QStringLiteral("fuse.portal"), QStringLiteral("fuse.snapfuse"),
  };
  return pseudo.contains(type);
}

// A volume whose type the system did not report counts when its source is a device file
// or a network share ("host:/export", "//host/share").
bool isRealSource(const QString& device) {
  return device.startsWith(QLatin1Char('/')) || device.contains(QLatin1Char(':'));
}

// The folders of the operating system itself; volumes mounted there (the boot partition,
// the kernel's and the service manager's trees, snap images...) are not drives. Removable
// media mounted by the desktop under /run/media are.
bool isSystemMountPoint(const QString& path) {
  static const QStringList systemTrees{
      QStringLiteral("/boot"), QStringLiteral("/dev"), QStringLiteral("/efi"),  QStringLiteral("/etc"),
      QStringLiteral("/proc"), QStringLiteral("/run"), QStringLiteral("/snap"), QStringLiteral("/sys"),
      QStringLiteral("/tmp"),  QStringLiteral("/usr"), QStringLiteral("/var"),
  };
  const auto under = [&path](const QString& tree) {
    return path == tree || path.startsWith(tree + QLatin1Char('/'));
  };
  if (under(QStringLiteral("/run/media")) && path != QStringLiteral("/run/media")) return false;
  for (const QString& tree : systemTrees)
    if (under(tree)) return true;
  return false;
}

}  // namespace

QStringList pickDriveRoots(const std::vector<MountRecord>& mounts) {
  const QString root = QStringLiteral("/");
  QStringList others;
  for (const MountRecord& mount : mounts) {
    if (!mount.ready || !mount.path.startsWith(QLatin1Char('/'))) continue;
    const QString path = QDir::cleanPath(mount.path);
    if (path == root || others.contains(path)) continue;
    if (isPseudoFileSystem(mount.fileSystemType)) continue;
    if (mount.fileSystemType.isEmpty() && !isRealSource(mount.device)) continue;
    if (isSystemMountPoint(path)) continue;
    others << path;
  }
  others.sort();
  return QStringList{root} + others;
}

QStringList logicalDriveRoots() {
  std::vector<MountRecord> mounts;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
    mounts.push_back({volume.rootPath(), QString::fromLatin1(volume.fileSystemType()),
                      QFile::decodeName(volume.device()), volume.isValid() && volume.isReady()});
  return pickDriveRoots(mounts);
}

}  // namespace mirelka
