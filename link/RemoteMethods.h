// The one list of every message number that travels between link windows
// and of every item id with its type. Both programs take their numbers from
// here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Messages.h"

// Link protocol constants.
namespace LinkProtocol {
// The service manager's window: class "STATIC" with this title.
inline constexpr const char* ManagerWindowClass = "STATIC";
inline constexpr const char* ManagerWindowTitle = "Hrpgxbk_drqeuyo";
// Client link protocol version sent with Connect (item ClientVersion). The
// service serves every version up to its own; a client connected to it may
// use every method of its version:
//   1: the single-entry methods;
//   2: also the batch methods (PutEntries, ReadEntries);
//   3: also the check of entries without a put (CheckEntries);
//   4: also ReadEntries walking backwards (ReadFrom 2 and 3).
// A service older than the client refuses its Connect (code 101); the
// client then tries the next older version (TBaseClient::ConnectService).
inline constexpr int32_t Version = 4;
// The error code of the Connect that a service refuses for its version.
inline constexpr int VersionRefusedCode = 101;
// The first version that has the batch methods.
inline constexpr int32_t BatchVersion = 2;
// The first version that has CheckEntries.
inline constexpr int32_t CheckVersion = 3;
// The first version whose ReadEntries walks backwards.
inline constexpr int32_t BackwardVersion = 4;
// Where ReadEntries starts and which way it walks (item ReadFrom).
inline constexpr int32_t ReadFromCurrent = 0;      // the current title, forwards
inline constexpr int32_t ReadFromNext = 1;         // the next title, forwards
inline constexpr int32_t ReadBackFromCurrent = 2;  // the current title, backwards (version 4)
inline constexpr int32_t ReadBackFromPrior = 3;    // the previous title, backwards (version 4)
// What one batch call carries at most, in bytes of items: a client packs
// entries into PutEntries up to it, and the service stops adding entries to
// a ReadEntries answer once it holds this much. One entry larger than this
// travels alone.
inline constexpr size_t BatchBytes = size_t{256} * 1024;
}  // namespace LinkProtocol

// Local message numbers and timer ids. They never cross the link, so they
// are not in this catalogue; each is defined beside the code that uses it
// (container/ knows nothing of the link, so it cannot take its number from
// here). tests/service/LocalMessagesTest.cpp checks the numbers that share a
// window with the catalogue's.
//
// | Name                           | Value                 | Defined in                    |
// |--------------------------------|-----------------------|-------------------------------|
// | WM_QUIT, WM_TIMER              | 0x12, 0x113           | platform/Messages.h           |
// | TCustomManager::kRetryRelease  | WM_USER + 1 (0x401)   | service/Manager.h             |
// | onefile::kReleaseMessage       | WM_USER + 101 (0x465) | container/OneFile.h           |
// | TManager::kClientTimer         | timer 2, manager      | service/Manager.h             |
// | TBaseClient::kKeepAliveTimer   | timer 2, client       | client/BaseClientUnit.h       |
// | kFlushTimer                    | timer 1, container    | container/ContainerWindow.cpp |
// | StartTimer (no window)         | chosen by SetTimer    | service/Main.cpp              |
//
// A message number only has to be unique among the numbers one window
// handles: kRetryRelease shares the manager's window with every number
// below; kReleaseMessage equals Ping but goes to container windows, which
// are no link objects. Timer ids are per window.

// Message numbers. Ordinary window messages first (no buffers), then the
// remote methods (0x2B10 to 0x3AAF carry transfer buffers).
namespace LinkMsg {
// Ordinary window messages.
inline constexpr UINT Ping = 0x465;       // any link window; result = wParam
inline constexpr UINT GetObject = 0x4C9;  // service cursor, within the service; result = address

// Every link object.
inline constexpr UINT Connect = 0x2B11;     // E->S; manager reads ClientVersion (+ClientPath)
inline constexpr UINT Disconnect = 0x2B12;  // E->S, manager

// Editor callback object (sent by other programs).
inline constexpr UINT ShowEntry = 0x2B75;  // ShowEntryFileName, ShowEntryTitle

// Change objects.
inline constexpr UINT DoChange = 0x2BDD;     // S->E
inline constexpr UINT BeginUpdate = 0x2BDF;  // E->S
inline constexpr UINT EndUpdate = 0x2BE0;    // E->S
inline constexpr UINT StateChanged =
    0x2BE2;  // S->E; Count, n x Handle (cursor: + Position, Title, AtEnd)
inline constexpr UINT DiscardChanges = 0x2BE3;  // E->S
// S->E: StateChanged, then DoChange, in one call: a change complete at once
// whose service object has nothing of its own to do between the two.
inline constexpr UINT StateChangedDone = 0x2BE4;

// Manager.
inline constexpr UINT GetBaseMan = 0x2C02;  // -> Handle

// Base manager.
inline constexpr UINT NewBaseSet = 0x2C29;   // -> Handle
inline constexpr UINT FreeBaseSet = 0x2C2A;  // Handle

// Base set.
inline constexpr UINT GetFileList = 0x2C51;  // -> Count, n x FileName
inline constexpr UINT NewCursor = 0x2C52;    // -> Handle
inline constexpr UINT FreeCursor = 0x2C53;   // Handle
inline constexpr UINT OpenBase = 0x2C54;     // FileName -> Handle
inline constexpr UINT CloseBase = 0x2C55;    // Handle
inline constexpr UINT CreateBase =
    0x2C56;  // FileName, TitleLocale, BodyLocale, Protected, Compressed
inline constexpr UINT DeleteBase = 0x2C57;  // FileName

// Cursor.
inline constexpr UINT First = 0x2C79;        // -> Outcome
inline constexpr UINT Last = 0x2C7A;         // -> Outcome
inline constexpr UINT Prior = 0x2C7B;        // -> Outcome
inline constexpr UINT Next = 0x2C7C;         // -> Outcome
inline constexpr UINT Seek = 0x2C7D;         // Title, SearchMode -> Outcome
inline constexpr UINT Find = 0x2C7E;         // Title, SearchMode -> Outcome
inline constexpr UINT GetPosition = 0x2C7F;  // -> Outcome (the position)
inline constexpr UINT Assign = 0x2C80;       // Handle (another cursor)
inline constexpr UINT GetBody = 0x2C82;      // Handle (a base) -> Body
// Cursor, version 2: up to Count entries from the current title (ReadFrom 0)
// or from the next one (ReadFrom 1); version 4: also walking backwards from
// the current title (ReadFrom 2) or from the previous one (ReadFrom 3). The
// entries come in walk order; the cursor ends on the last one read.
// -> Count k, k x (Position, Title [, Count m, m x (Handle, Body)]), Outcome
// (1: no title follows, or backwards precedes, the last one read)
// [, RefusedCode, RefusedText].
// Wire layout in platform/README.md.
inline constexpr UINT ReadEntries = 0x2D11;  // Count, WithBodies, ReadFrom -> see above

// Base.
inline constexpr UINT GetName = 0x2CA2;          // -> DicName
inline constexpr UINT SetName = 0x2CA3;          // DicName
inline constexpr UINT GetShortName = 0x2CA4;     // -> ShortName
inline constexpr UINT SetShortName = 0x2CA5;     // ShortName
inline constexpr UINT GetDescription = 0x2CA6;   // -> Description
inline constexpr UINT SetDescription = 0x2CA7;   // Description
inline constexpr UINT GetVersion = 0x2CA8;       // -> Version
inline constexpr UINT GetTitleLocale = 0x2CA9;   // -> TitleLocale
inline constexpr UINT SetTitleLocale = 0x2CAA;   // does nothing
inline constexpr UINT GetBodyLocale = 0x2CAB;    // -> BodyLocale
inline constexpr UINT SetBodyLocale = 0x2CAC;    // does nothing
inline constexpr UINT GetFirstLetters = 0x2CAD;  // -> FirstLetters
inline constexpr UINT GetAlphabet = 0x2CAE;      // -> Alphabet
inline constexpr UINT GetFileName = 0x2CAF;      // -> BaseFileName
inline constexpr UINT BeginParams = 0x2CB0;
inline constexpr UINT EndParams = 0x2CB1;
inline constexpr UINT ParamsChanged = 0x2CB2;  // S->E: DicName, ShortName, Description, Version,
                                               // TitleLocale, BodyLocale, FirstLetters, Alphabet,
                                               // EntryCount, CreatedAt, Protected, Compressed
inline constexpr UINT BaseReopened = 0x2CB3;   // S->E
inline constexpr UINT GetCreatedAt = 0x2CB4;   // -> CreatedAt
inline constexpr UINT InsertEntry = 0x2CB5;    // Title, Body
inline constexpr UINT UpdateEntry = 0x2CB6;    // Title, Body
inline constexpr UINT DeleteEntry = 0x2CB7;    // Title
inline constexpr UINT Progress = 0x2CBA;  // S->E: ProgressDone, ProgressTotal -> Outcome (abort)
// Base, version 2: the single put's rules entry by entry, in one bracket;
// an empty body deletes. Stops at the first refused entry.
// Count n, n x (Title, Body) -> Taken [, RefusedCode, RefusedText]
inline constexpr UINT PutEntries = 0x2D10;
// Base, version 3: the checks PutEntries makes of each entry, in order, with
// no bracket and nothing stored (the entries sized together as one
// bracket's puts). Stops at the first entry a put would refuse.
// Count n, n x (Title, Body) -> Taken (entries that pass) [, RefusedCode, RefusedText]
inline constexpr UINT CheckEntries = 0x2D12;
}  // namespace LinkMsg

// Item ids (16-bit, never 0), with their types.
namespace LinkItem {
inline constexpr uint16_t Handle = 1;         // Integer: window of a service object
inline constexpr uint16_t ErrorCode = 3;      // Integer: code of an error answer
inline constexpr uint16_t ErrorText = 4;      // WideString: message of an error answer
inline constexpr uint16_t ClientVersion = 5;  // Integer: client link protocol version
inline constexpr uint16_t ClientPath = 6;     // WideString: full path of the client program
inline constexpr uint16_t Outcome = 101;      // Integer: boolean outcome (0 or 1)
inline constexpr uint16_t Count = 102;        // Integer: number of items that follow
inline constexpr uint16_t FileName = 104;     // WideString: dictionary file, relative to the folder
inline constexpr uint16_t DicName = 106;      // WideString: dictionary name
inline constexpr uint16_t ShortName = 107;    // WideString: dictionary short name
inline constexpr uint16_t Description = 108;  // WideString: dictionary description
inline constexpr uint16_t Version = 109;      // Integer: dictionary format version
inline constexpr uint16_t TitleLocale = 110;  // Integer: title locale (LCID)
inline constexpr uint16_t BodyLocale = 111;   // Integer: body locale (LCID)
inline constexpr uint16_t FirstLetters = 112;   // WideString: first letters of the titles
inline constexpr uint16_t Alphabet = 113;       // WideString: alphabet of the titles
inline constexpr uint16_t Title = 116;          // WideString: title, or text to search for
inline constexpr uint16_t Body = 117;           // WideString: entry body
inline constexpr uint16_t Position = 118;       // Integer: cursor position
inline constexpr uint16_t BaseFileName = 119;   // WideString: file name of an open base, no folder
inline constexpr uint16_t AtEnd = 120;          // Integer: cursor at-end flag (0 or 1)
inline constexpr uint16_t EntryCount = 121;     // Integer: number of entries
inline constexpr uint16_t CreatedAt = 122;      // Double: creation date-time of the compiled file
inline constexpr uint16_t SearchMode = 123;     // Integer: non-zero wide-text search
inline constexpr uint16_t Protected = 124;      // Integer: protected flag (0 or 1)
inline constexpr uint16_t Compressed = 125;     // Integer: compressed flag (0 or 1)
inline constexpr uint16_t ProgressDone = 126;   // Integer: progress, items done
inline constexpr uint16_t ProgressTotal = 127;  // Integer: progress, items in all
inline constexpr uint16_t Taken = 128;          // Integer: entries a batch put took (or passed)
inline constexpr uint16_t RefusedCode = 129;    // Integer: error code of a batch's refused entry
inline constexpr uint16_t RefusedText = 130;    // WideString: its message
inline constexpr uint16_t WithBodies = 131;     // Integer: a batch read also answers bodies (0/1)
inline constexpr uint16_t ReadFrom = 132;       // Integer: where ReadEntries starts (0 to 3)

// ShowEntry (0x2B75) reuses 101 and 102 with other meanings.
inline constexpr uint16_t ShowEntryFileName = 101;  // WideString: dictionary file name
inline constexpr uint16_t ShowEntryTitle = 102;     // WideString: title
}  // namespace LinkItem
