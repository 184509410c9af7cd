// Test helper: the plain text that a rich edit shows for the RTF documents the
// renderer writes (paragraphs as LF), so that a source view can be parsed again.
#pragma once

#include <string>

std::u16string RtfToText(const std::string& rtf);
