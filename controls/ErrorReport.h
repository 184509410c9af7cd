// How a control reports an error it cannot pass on: a Qt slot or event
// handler must not let an exception unwind through Qt, and a change handler
// called by the link must not let its own failure reach the service's call.
// Such a control catches the error and hands it to its error handler.
#pragma once

#include <exception>
#include <functional>

using TErrorHandler = std::function<void(std::exception_ptr)>;

// The default error handler, as the editor reports errors: an error of the
// service (ERemote) in a message box captioned "Dicorum", a silent abort not
// at all, any other error in a box captioned with the application's name.
void ReportControlError(std::exception_ptr error);
