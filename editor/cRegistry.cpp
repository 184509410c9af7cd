// TRegistry over QSettings: see cRegistry.h.
#include "editor/cRegistry.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QSet>
#include <QStandardPaths>
#include <QVariant>
#include <cerrno>
#include <cstring>
#include <limits>

#include "editor/EditorStrings.h"
#include "platform/MessageBox.h"
#include "platform/SysUtils.h"

namespace {

// Whether the settings file can be read and written: missing (it is made
// when written), or a regular file. Anything else is said once per file.
bool usable(const QString& file) {
  // A failing stat (for example, no such file) counts as usable, and so does a regular file. stat
  // follows symbolic links, so a link to a regular file passes.
  struct stat st {};
  if (::stat(QFile::encodeName(file).constData(), &st) != 0 || S_ISREG(st.st_mode)) return true;
  // Static, so each path is reported at most once per process, however many TRegistry objects are
  // built.
  static QSet<QString> reported;
  if (!reported.contains(file)) {
    reported.insert(file);
    MessageBox(0, Format(edstr::kSettingsFileNotRegular, file.toUtf8().constData()),
               edstr::kProductName, MB_ICONWARNING);
  }
  return false;
}

}  // namespace

QString SettingsFilePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
         EdStr(edstr::kOrganisation) + u'/' + EdStr(edstr::kApplication) + QStringLiteral(".conf");
}

TRegistry::TRegistry() {
  const QString file = SettingsFilePath();
  // When the file is not usable, settings_ stays null. OpenKey then never opens a key, so every
  // read gives its default and every write is dropped.
  if (usable(file)) settings_ = std::make_unique<QSettings>(file, QSettings::NativeFormat);
}

TRegistry::~TRegistry() = default;

bool TRegistry::OpenKey(const QString& path) {
  // Cleared first, so a failed open leaves no earlier key open.
  open_ = false;
  if (!settings_) return false;
  const QString root = EdStr(edstr::kKeyRoot);
  // Example with root R: "R" opens the root with an empty group, "R\MainWindow" gives group
  // "MainWindow/", and "R\A\B" gives "A/B/". "R\" alone and "Rx" open nothing.
  if (path.compare(root, Qt::CaseInsensitive) == 0) {
    group_.clear();
    open_ = true;
  } else if (path.startsWith(root + u'\\', Qt::CaseInsensitive) && path.size() > root.size() + 1) {
    QString sub = path.mid(root.size() + 1);
    sub.replace(u'\\', u'/');
    group_ = sub + u'/';
    open_ = true;
  }
  return open_;
}

QString TRegistry::valueKey(const QString& name) const { return group_ + name; }

int32_t TRegistry::ReadInteger(const QString& name, int32_t def) const {
  if (!open_) return def;
  const QVariant v = settings_->value(valueKey(name));
  bool ok = false;
  qlonglong n = 0;
  // Only a text or an integer type is read. A text is trimmed and read as decimal, so " 12 " gives
  // 12, while "0x10" or "1.5" give the default.
  switch (v.metaType().id()) {
    case QMetaType::QString:
      n = v.toString().trimmed().toLongLong(&ok, 10);
      break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      n = v.toLongLong(&ok);
      break;
    default:
      break;
  }
  // The accepted range is -2^31 to 2^32-1. For example, 4294967295 passes and comes back as -1
  // through the unsigned cast, while 4294967296 gives def.
  if (!ok || n < std::numeric_limits<int32_t>::min() ||
      n > static_cast<qlonglong>(std::numeric_limits<uint32_t>::max())) {
    return def;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n)));
}

bool TRegistry::ReadBool(const QString& name, bool def) const {
  // Only the low byte counts: 256 reads as false and 257 as true. The default goes through
  // ReadInteger as 1 or 0.
  return (static_cast<uint32_t>(ReadInteger(name, def ? 1 : 0)) & 0xFFU) != 0;
}

void TRegistry::WriteInteger(const QString& name, int32_t value) {
  if (open_) settings_->setValue(valueKey(name), value);
}

void TRegistry::WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

bool TRegistry::ReadBinary(const QString& name, void* buffer, std::size_t size) const {
  if (!open_) return false;
  const QVariant v = settings_->value(valueKey(name));
  // A value of another kind, or of a different length, returns false before buffer is touched.
  if (v.metaType().id() != QMetaType::QByteArray) return false;
  const QByteArray bytes = v.toByteArray();
  if (static_cast<std::size_t>(bytes.size()) != size) return false;
  // With size 0 nothing is copied, so buffer is not used at all.
  if (size != 0) std::memcpy(buffer, bytes.constData(), size);
  return true;
}

void TRegistry::WriteBinary(const QString& name, const void* buffer, std::size_t size) {
  if (open_) {
    settings_->setValue(valueKey(name),
                        QByteArray(static_cast<const char*>(buffer), static_cast<qsizetype>(size)));
  }
}

QString TRegistry::ReadString(const QString& name, const QString& def) const {
  if (!open_) return def;
  const QVariant v = settings_->value(valueKey(name));
  // A text with a comma that was not written by this class reads as a list
  // from the text file: that is not a value of ours.
  if (v.metaType().id() != QMetaType::QString) return def;
  return v.toString();
}

void TRegistry::WriteString(const QString& name, const QString& text) {
  if (open_) settings_->setValue(valueKey(name), text);
}
