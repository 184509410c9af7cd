// A fresh folder under the system's temporary folder, removed with its content.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class TTempFolder {
 public:
  // mkdtemp replaces the XXXXXX in place and creates the folder. On failure the errno value is
  // thrown as a system_error.
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cont-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    path_ = pattern;
  }
  // Adds owner permissions first so content a test made inaccessible can still be removed. Errors
  // go to ec, so the destructor never throws.
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  // Not copyable, since two copies would remove the same folder.
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};
