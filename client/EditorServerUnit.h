// The editor's callback object: a link object whose window bears a fixed,
// known title, so that another program can find a running editor and ask it,
// with the remote method ShowEntry, to open a dictionary and go to a title.
#pragma once

#include <string>

#include "link/LinkShared.h"

// The title of the editor's callback window (class "STATIC").
inline constexpr const char* kEditorWindowTitle = "Scrivano_ShowEntry";

// (sender, dictionary file name, title).
using TShowEntryEvent = TMethod<TNotifyObject*, const std::string&, const std::u16string&>;

class TEditorServer : public TLinkObject {
 public:
  // Creates the window titled kEditorWindowTitle. Owner is null.
  explicit TEditorServer(TNotifyObject* owner = nullptr);

  void Dispatch(TMessage& message) override;

  TShowEntryEvent OnShowEntry;

 private:
  void ShowEntry();
};
