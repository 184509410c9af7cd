// The service's log of internal inconsistencies that no client is told about
// (objects still held when their owner is destroyed). "Errors.log" keeps the
// lines of the last seven days, one "<date time> - <message>" per line, ended
// by CR LF; the date and time are written as "2026-12-16 09:47:37" whatever
// the user's locale, so that every line reads back.
#pragma once

#include <string>
#include <string_view>

// Appends one line to "Errors.log" in `folder` (the current folder when
// empty), dropping lines older than seven days and lines that are not
// entries. Never raises: when the log cannot be written, nothing happens.
void LogError(std::string_view message, const std::string& folder = std::string()) noexcept;
