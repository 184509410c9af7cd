// Code-page bytes as RTF text, for the documents of the entry views.
#pragma once

#include <string>
#include <string_view>

// RTF text for code-page bytes (escapes for \\, {, }, CR and bytes >= 0x80).
std::string BytesToRtf(std::string_view bytes);
