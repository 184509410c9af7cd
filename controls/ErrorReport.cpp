// The controls' default error report: see ErrorReport.h.
#include "controls/ErrorReport.h"

#include <QCoreApplication>
#include <string>

#include "client/ClientStrings.h"
#include "link/LinkShared.h"
#include "platform/MessageBox.h"
#include "platform/SysUtils.h"

void ReportControlError(std::exception_ptr error) {
  const std::string program = QCoreApplication::applicationName().toStdString();
  try {
    std::rethrow_exception(error);
  } catch (const ERemote& e) {
    // The service's own message box has no display: the editor shows it.
    MessageBox(0, e.what(), client_strings::kServiceProgram, MB_OK | MB_ICONERROR);
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    MessageBox(0, e.what(), program, MB_OK | MB_ICONERROR);
  } catch (...) {
    MessageBox(0, "Unknown error", program, MB_OK | MB_ICONERROR);
  }
}
