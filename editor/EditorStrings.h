// The editor's own texts: captions, messages and the names under which its
// settings are stored. Every text the editor shows or stores is kept here, as
// it stands, and used from here.
#pragma once

#include <QString>

namespace edstr {

// Settings: the keys below the user's settings root and their value names.
inline constexpr char kOrganisation[] = "Fennick";
inline constexpr char kApplication[] = "Scrivano";
inline constexpr char kKeyRoot[] = "Software\\Fennick\\Scrivano";
inline constexpr char kKeyMainWindow[] = "Software\\Fennick\\Scrivano\\MainWindow";
inline constexpr char kKeyUpdatesWindow[] = "Software\\Fennick\\Scrivano\\UpdatesWindow";
inline constexpr char kValLeft[] = "Left";
inline constexpr char kValTop[] = "Top";
inline constexpr char kValRight[] = "Right";
inline constexpr char kValBottom[] = "Bottom";
inline constexpr char kValSplitter[] = "Splitter";
inline constexpr char kValFullTags[] = "FullTags";
inline constexpr char kValProtectDictionary[] = "ProtectDictionary";
inline constexpr char kValCompressEntries[] = "CompressEntries";
inline constexpr char kValQdsDefaultDir[] = "QdsDefaultDir";

// Options dialog.
inline constexpr char kOptionsCaption[] = "Options";
inline constexpr char kOptionsCommon[] = "Common";
inline constexpr char kOptionsFullTags[] = "Full tags";
inline constexpr char kOptionsCompiling[] = "Compiling";
inline constexpr char kOptionsProtectDictionary[] = "Protect dictionary";
inline constexpr char kOptionsCompressEntries[] = "Compress entries";
inline constexpr char kOk[] = "OK";
inline constexpr char kCancel[] = "Cancel";
inline constexpr char kApply[] = "Apply";

// Progress window.
inline constexpr char kProgressCaption[] = "Dictionary editor progress";
inline constexpr char kProgressInfo[] = "Reading";
inline constexpr char kProgressStop[] = "Stop";

// About box. The maker's addresses are shown as they stand; the mail address
// is also the target of the "E-Mail:" link, whose subject names the build.
inline constexpr char kAboutCaption[] = "About";
inline constexpr char kAboutProductName[] = "  v. ";
inline constexpr char kAboutBuild[] = "Build  ";
inline constexpr char kAboutEmail[] = "E-Mail:";
inline constexpr char kAboutWww[] = "WWW:";
inline constexpr char kAboutIcq[] = "ICQ:";
inline constexpr char kMakerEmail[] = "support@fennick.example";
inline constexpr char kMakerWww[] = "https://www.fennick.example/";
inline constexpr char kMakerIcq[] = "100200300";
inline constexpr char kMailtoPrefix[] = "mailto:";
inline constexpr char kMailtoSubject[] = "?subject=";
inline constexpr char kMailtoVersion[] = "%20ver%20";
inline constexpr char kMailtoBuild[] = "%20build%20";

// Version information of the build (what a version resource would hold).
inline constexpr char kCompanyName[] = "Fennick";
inline constexpr char kProductName[] = "Scrivano";
inline constexpr char kFileDescription[] = "Dictionary editor";
inline constexpr char kLegalNotice[] = "Copyright (C) Fennick";

}  // namespace edstr

// A text of the table as a QString.
inline QString EdStr(const char* text) { return QString::fromUtf8(text); }
