// The editor's own texts: captions, messages and the names under which its
// settings are stored. Every text the editor shows or stores is kept here, as
// it stands, and used from here.
#pragma once

#include <QString>
#include <string>

namespace edstr {

// Settings: the keys below the user's settings root and their value names.
inline constexpr char kOrganisation[] = "Fennick";
// The settings paths below use backslashes. Each "\\" in the source is a single backslash in the
// stored key.
inline constexpr char kApplication[] = "Scrivano";
// The window keys that follow spell out this root in full. If the root changes, those two keys
// must change with it.
inline constexpr char kKeyRoot[] = "Software\\Fennick\\Scrivano";
// This is a full path under the settings root, not a path relative to kKeyRoot.
inline constexpr char kKeyMainWindow[] = "Software\\Fennick\\Scrivano\\MainWindow";
inline constexpr char kKeyUpdatesWindow[] = "Software\\Fennick\\Scrivano\\UpdatesWindow";
// The four edges of a window's rectangle are stored as four separate values, under the window's
// own key.
inline constexpr char kValLeft[] = "Left";
inline constexpr char kValTop[] = "Top";
inline constexpr char kValRight[] = "Right";
inline constexpr char kValBottom[] = "Bottom";
// This value name holds the position of the splitter between the entry views.
inline constexpr char kValSplitter[] = "Splitter";
inline constexpr char kValFullTags[] = "FullTags";
inline constexpr char kValProtectDictionary[] = "ProtectDictionary";
inline constexpr char kValCompressEntries[] = "CompressEntries";
inline constexpr char kValQdsDefaultDir[] = "QdsDefaultDir";
// The placeholder is printf-style "%s", unlike the "%1" texts elsewhere. QString::arg would leave
// it in place, so it must be filled by a printf-style call.
inline constexpr char kSettingsFileNotRegular[] =
    "The settings file %s is not a regular file. Scrivano starts with its default settings "
    "and does not save them.";

// Main window.
inline constexpr char kServiceCaption[] = "Dicorum";
inline constexpr char kUnknownError[] = "Unknown error";
inline constexpr char kGbVocabList[] = "Dictionary";
inline constexpr char kGbWordList[] = "Entry";
inline constexpr char kCreate[] = "Create";
inline constexpr char kEdit[] = "Edit";
inline constexpr char kDelete[] = "Delete";
inline constexpr char kInsert[] = "Insert";
inline constexpr char kUpdate[] = "Update";
inline constexpr char kCaptionName[] = "Name:";
inline constexpr char kCaptionShortName[] = "Short Name:";
// Each hint holds two parts separated by "|". Where the part before the bar is empty, only the
// part after it has text.
inline constexpr char kHintBaseList[] = "|Dictionary list";
inline constexpr char kHintNewBase[] = "New dictionary|Create new dictionary";
inline constexpr char kHintEditBase[] = "Edit dictionary|Update current dictionary parameters";
inline constexpr char kHintDeleteBase[] = "Delete dictionary|Delete current dictionary";
inline constexpr char kHintName[] = "|Dictionary name";
inline constexpr char kHintShortName[] = "|Dictionary short name";
inline constexpr char kHintWordList[] = "|Entry list";
inline constexpr char kHintNewWord[] = "New entry|Insert new entry in dictionary";
inline constexpr char kHintUpdateWord[] = "Update entry|Update translation for current word";
inline constexpr char kHintDeleteWord[] = "Delete word|Delete cuurent enrty from dictionary";
inline constexpr char kHintPhonetic[] =
    "Phonetic symbol. Type phonetic symbols only in <phonetic></phonetic> tags";
inline constexpr char kMenuService[] = "Service";
inline constexpr char kMenuCompile[] = "Compile dictionary";
inline constexpr char kHintCompile[] = "|Compile Source file to Dictionary";
inline constexpr char kMenuOptions[] = "Options";
inline constexpr char kHintOptions[] = "|Change program parameters";
inline constexpr char kMenuHelp[] = "Help";
inline constexpr char kMenuContext[] = "Context";
inline constexpr char kHintContext[] = "|Show help";
inline constexpr char kMenuHomePage[] = "Home page";
inline constexpr char kHintHomePage[] = "|Go to developers homepage";
inline constexpr char kMenuAbout[] = "About";
inline constexpr char kHintAbout[] = "|Information about program";
inline constexpr char kMenuCut[] = "Cut";
inline constexpr char kMenuCopy[] = "Copy";
inline constexpr char kMenuPaste[] = "Paste";
inline constexpr char kMenuDelete[] = "Delete";
inline constexpr char kMenuSelectAll[] = "Select All";
// Filters are separated by ";;" and carry their patterns in parentheses, as Qt's file dialogs read
// them. The extension on the next line has no dot.
inline constexpr char kSourceFilter[] = "QLN Dictionary Source (*.qds);;AllFiles (*)";
inline constexpr char kSourceExtension[] = "qds";
inline constexpr char kUnknownVersion[] =
    "Unknown dictionary version. Download latest Editor version.";
inline constexpr char kNoDictionary[] = "No dictionary is open.";
// The "\r\n" puts the question on a line of its own below the statement.
inline constexpr char kServiceSilent[] =
    "Dicorum does not answer.\r\nWait for it? (No quits the editor.)";
inline constexpr char kDiscardSource[] =
    "The entry source was changed. Do you want to discard the changes?";
// The "%1" texts here and below are filled with QString::arg.
inline constexpr char kTitleNotInPage[] =
    "The title cannot be stored in this dictionary: its code page has no %1.";
inline constexpr char kTitleControl[] =
    "The title holds a control character (%1), which no title may hold.";
inline constexpr char kTitleBlank[] = "The title is empty.";
inline constexpr char kEmptyBody[] =
    "The entry has no text: write its body in the source view, or delete the entry.";
// %1: the service's reason.
inline constexpr char kEntryRefused[] = "The dictionary would refuse this entry: %1";
// The insert command fills "%1" with the trimmed title. Answering yes turns the insert into an
// update.
inline constexpr char kTitleExists[] =
    "The dictionary holds \"%1\" by now. Do you want to replace it?";
// "%1" is the count that the session's Apply returns as refused.
inline constexpr char kSomeRefused[] =
    "%1 of the updates could not be applied; they stay in the updates window with the reason.";
// "%1" is the trimmed title the views show. Answering no keeps the typed source and leaves the
// view as it is.
inline constexpr char kEntryChanged[] =
    "The entry \"%1\" was changed in the dictionary meanwhile. Do you want to discard your "
    "changes and show it?";
// "%1" is the number of pending updates. Yes saves them to a source file before the editor ends.
inline constexpr char kSaveUpdates[] =
    "Link with Dicorum breaked. %1 pending updates would be lost.\r\nDo you want to save them "
    "as a source file?";
inline constexpr char kSaveUpdatesCaption[] = "Save pending updates";
// "%1" is the path that SavePendingUpdates returns.
inline constexpr char kUpdatesSaved[] = "The pending updates were saved in %1.";
// "%1" is the list of skipped titles, joined with ", ".
inline constexpr char kUpdatesSkipped[] =
    "These updates could not be saved in the source file (deletes, or text it cannot hold): %1";
// The face of the entry views' fonts.
inline constexpr char kViewFont[] = "Arial";
// Accessible names of the controls that have no caption of their own.
inline constexpr char kAccBaseList[] = "Dictionary list";
// These accessible names are for controls that have no caption to read aloud.
inline constexpr char kAccEditBase[] = "Edit dictionary";
inline constexpr char kAccDeleteBase[] = "Delete dictionary";
inline constexpr char kAccName[] = "Dictionary name";
inline constexpr char kAccShortName[] = "Dictionary short name";
inline constexpr char kAccWordList[] = "Entry list";
inline constexpr char kAccDeleteWord[] = "Delete entry";
inline constexpr char kAccEntryView[] = "Formatted entry";
inline constexpr char kAccSourceView[] = "Entry source";
inline constexpr char kAccSplitter[] = "Entry views splitter";
inline constexpr char kAccPhonetic[] = "Phonetic keyboard";
inline constexpr char kAccPhoneticButton[] = "Phonetic symbol ";
inline constexpr char kAccCaret[] = "Caret position";
inline constexpr char kAccHint[] = "Hint";
// Updates window and its handlers.
inline constexpr char kUpdatesCaption[] = "Dictionary updates";
// This is the heading of the updates window's single list column.
inline constexpr char kUpdatesColumn[] = "WordList";
inline constexpr char kRemove[] = "Remove";
inline constexpr char kCompile[] = "Compile";
inline constexpr char kCancelChanges[] = "Do you want to cancel changes?";
inline constexpr char kConfirmation[] = "Confirmation";
inline constexpr char kUpdatingDictionary[] = "Updating dictionary";
inline constexpr char kCompilingDictionary[] = "Compiling dictionary";
// Program start: the language list of "/l".
inline constexpr char kLanguagesSwitch[] = "/l";
// This is the name of the language list's file.
inline constexpr char kLanguagesFile[] = "Languages.txt";
// Dictionary dialog and the dictionary commands.
inline constexpr char kNewVocabCaption[] = "New dictionary";
inline constexpr char kEditVocabCaption[] = "Edit Dictionary";
inline constexpr char kLabelName[] = "Name";
inline constexpr char kLabelShortName[] = "Short name";
inline constexpr char kLabelFileName[] = "File name";
inline constexpr char kLabelTitleLanguage[] = "Titile language";
inline constexpr char kLabelBodyLanguage[] = "Body language";
inline constexpr char kLabelDescription[] = "Description";
inline constexpr char kCompressEntries[] = "Compress Entries";
inline constexpr char kProtectDictionary[] = "Protect Dictionary";
inline constexpr char kUnknownLanguage[] = "Unknown language (%1)";
inline constexpr char kNeedFileName[] = "Type the file name of the new dictionary.";
inline constexpr char kNeedLanguages[] = "Choose the title and the body language.";
inline constexpr char kDeleteBase[] = "Do you want to delete base?";
// Options dialog.
inline constexpr char kOptionsCaption[] = "Options";
inline constexpr char kOptionsCommon[] = "Common";
inline constexpr char kOptionsFullTags[] = "Full tags";
inline constexpr char kOptionsCompiling[] = "Compiling";
inline constexpr char kOptionsProtectDictionary[] = "Protect dictionary";
inline constexpr char kOptionsCompressEntries[] = "Compress entries";
// The about box's button uses this caption too.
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
// These are the two leading blanks and "v. " that stand between the product name and the short
// version in the about box.
inline constexpr char kAboutProductName[] = "  v. ";
// The two trailing blanks separate "Build" from the number that is appended.
inline constexpr char kAboutBuild[] = "Build  ";
inline constexpr char kAboutEmail[] = "E-Mail:";
inline constexpr char kAboutWww[] = "WWW:";
inline constexpr char kAboutIcq[] = "ICQ:";
// This address is shown in the about box and is also the recipient of its mail link.
inline constexpr char kMakerEmail[] = "support@fennick.example";
// The about box uses this both as the link's text and as its target.
inline constexpr char kMakerWww[] = "https://www.fennick.example/";
// The about box shows this number in a read-only field, so it can be copied.
inline constexpr char kMakerIcq[] = "100200300";
// These are the fixed pieces of the about box's mail link. The version and build pieces are
// written already escaped, because AboutMailUrl escapes only the product name.
inline constexpr char kMailtoPrefix[] = "mailto:";
inline constexpr char kMailtoSubject[] = "?subject=";
inline constexpr char kMailtoVersion[] = "%20ver%20";
inline constexpr char kMailtoBuild[] = "%20build%20";

// Version information of the build (what a version resource would hold).
inline constexpr char kCompanyName[] = "Fennick";
// The lost-link message box also uses this as its caption.
inline constexpr char kProductName[] = "Scrivano";
inline constexpr char kFileDescription[] = "Dictionary editor";
// The about box shows this notice, centred, below the build number.
inline constexpr char kLegalNotice[] = "Copyright (C) Fennick";

}  // namespace edstr

// A text of the table as a QString.
inline QString EdStr(const char* text) { return QString::fromUtf8(text); }

// Wide text (UTF-16, as the link carries it) as a QString, and back.
inline QString Wide(const std::u16string& text) { return QString::fromStdU16String(text); }
// Both sides are UTF-16, so converting a text this way and back gives the same text.
inline std::u16string Wide(const QString& text) { return text.toStdU16String(); }
