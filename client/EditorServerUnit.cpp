// The editor's callback object: see EditorServerUnit.h.
#include "client/EditorServerUnit.h"

#include "link/RemoteMethods.h"

namespace {

// Gives the window of the object under construction its title, and takes
// the title away again whatever happens.
struct TWindowNameScope {
  explicit TWindowNameScope(const char* name) { NextWindowName = name; }
  ~TWindowNameScope() { NextWindowName.clear(); }
};

TNotifyObject* titled(TNotifyObject* owner, const TWindowNameScope&) { return owner; }

}  // namespace

TEditorServer::TEditorServer(TNotifyObject* owner)
    : TLinkObject(titled(owner, TWindowNameScope(kEditorWindowTitle))) {}

void TEditorServer::Dispatch(TMessage& message) {
  if (message.Msg == LinkMsg::ShowEntry) {
    ShowEntry();
    return;
  }
  TLinkObject::Dispatch(message);
}

// File names are UTF-8 on this platform, so the dictionary name is handed on
// as UTF-8 text.
void TEditorServer::ShowEntry() {
  const std::string fileName = WideToUtf8(Transfer->ReadWideString(LinkItem::ShowEntryFileName));
  const std::u16string title = Transfer->ReadWideString(LinkItem::ShowEntryTitle);
  if (OnShowEntry) OnShowEntry(this, fileName, title);
}
