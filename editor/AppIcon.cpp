// The icon lives in a resource of the static editor library; naming its
// initialiser here keeps the linker from dropping it.
#include "editor/AppIcon.h"

#include <QString>

// Q_INIT_RESOURCE declares the initialiser: it must stand outside any
// namespace, the anonymous one included.
static void initScrivanoResource() { Q_INIT_RESOURCE(scrivano); }

QIcon ScrivanoIcon() {
  static const bool registered = (initScrivanoResource(), true);
  (void)registered;
  return QIcon(QStringLiteral(":/scrivano.png"));
}
