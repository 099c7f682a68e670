/*
 * Maps each account name's NameSkeleton to its lowercased name, so a different name with the same
 * skeleton counts as a look-alike. The map is filled from the account files at construction, then
 * changed by Add, ClaimSkeleton and Release and read by Resembles, all under m_lock. The super
 * manager's skeleton is fixed at construction and checked apart from the map.
 * ConfiguredLookalikeNames builds this only when the general lookalike_names setting is 1, and
 * returns null otherwise.
 */
#include "accounts/lookalike_names.h"

#include <filesystem>

#include "accounts/user_database.h"
#include "foundation/name_skeleton.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "platform/console.h"

// An empty manager name leaves the skeleton empty, which turns the super manager check off.
CLookalikeNames::CLookalikeNames(const std::string& superManager, const std::string& directory)
    : m_superManagerSkeleton(superManager.empty() ? std::u32string() : NameSkeleton(superManager)),
      m_superManagerFolded(AsciiLower(superManager)) {
  ReadAccountDirectory(directory);
}

// directory is a path prefix: "data/acc_" lists folder "data/" and takes files starting "acc_", so
// "acc_bob" adds "bob"; with no slash the folder is "." and the whole string is the prefix.
void CLookalikeNames::ReadAccountDirectory(const std::string& directory) {
  // The prefix names a folder and the start of each file's name in it.
  const size_t slash = directory.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : directory.substr(0, slash + 1);
  const std::string start = slash == std::string::npos ? directory : directory.substr(slash + 1);
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;  // no account yet
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::string file = entry.path().filename().string();
    // A file being written has a blank in its name, which no account has.
    if (file.size() <= start.size() || file.compare(0, start.size(), start) != 0 || Contains(file, " ")) continue;
    if (entry.is_regular_file(error)) Add(file.substr(start.size()));
  }
}

// Only a different name with the same skeleton resembles: an account's own name, or the super
// manager's in another case, gives kNone. The super manager fields never change, so they are read
// outside the lock.
CLookalikeNames::Likeness CLookalikeNames::Resembles(const std::string& name) const {
  const std::u32string skeleton = NameSkeleton(name);
  const std::string folded = AsciiLower(name);
  if (!m_superManagerSkeleton.empty() && skeleton == m_superManagerSkeleton && folded != m_superManagerFolded) {
    return Likeness::kSuperManager;
  }
  const std::lock_guard lock(m_lock);
  const auto found = m_accounts.find(skeleton);
  return found != m_accounts.end() && found->second != folded ? Likeness::kAccount : Likeness::kNone;
}

// A name with an empty skeleton is not kept; for a skeleton already held, emplace keeps the first
// name.
void CLookalikeNames::Add(const std::string& name) {
  std::u32string skeleton = NameSkeleton(name);
  if (skeleton.empty()) return;
  const std::lock_guard lock(m_lock);
  m_accounts.emplace(std::move(skeleton), AsciiLower(name));
}

// kAdded when the skeleton was free, kHeld when this same name (in any ASCII case) already holds
// it, kRefused when another name does.
CLookalikeNames::Claim CLookalikeNames::ClaimSkeleton(const std::string& name) {
  std::u32string skeleton = NameSkeleton(name);
  std::string folded = AsciiLower(name);
  const std::lock_guard lock(m_lock);
  const auto [found, added] = m_accounts.emplace(std::move(skeleton), folded);
  if (added) return Claim::kAdded;
  return found->second == folded ? Claim::kHeld : Claim::kRefused;
}

// Erases only an entry held by this name, so releasing a look-alike leaves the other account's
// entry in place.
void CLookalikeNames::Release(const std::string& name) {
  const std::u32string skeleton = NameSkeleton(name);
  const std::lock_guard lock(m_lock);
  const auto found = m_accounts.find(skeleton);
  if (found != m_accounts.end() && found->second == AsciiLower(name)) m_accounts.erase(found);
}

size_t CLookalikeNames::Count() const {
  const std::lock_guard lock(m_lock);
  return m_accounts.size();
}

std::unique_ptr<CLookalikeNames> ConfiguredLookalikeNames() {
  if (GetSettingInt("general", "lookalike_names") != 1) return nullptr;
  auto names = std::make_unique<CLookalikeNames>(GetSetting("general", "ManagerName"),
                                                 GetSetting("user_database", "directory"));
  platform::ConsolePrintf("Look-alike names are refused: %zu account names read.\n", names->Count());
  return names;
}
