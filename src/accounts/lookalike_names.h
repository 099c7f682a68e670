// CLookalikeNames: with [general] lookalike_names = 1, registration refuses
// a name that looks like the super manager's ([general] ManagerName) or an
// existing account's: one whose skeleton (foundation/name_skeleton.h) is
// theirs though the name is another ("ａｄｍｉｎ", "аdmin" beside "admin").
// The accounts' skeletons are read from the account directory's file names
// once, at start, and each account registered here is added, so a check is
// one lookup. Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class CLookalikeNames {
 public:
  // directory: [user_database] directory, a prefix of the account files'
  // paths (see accounts/user_database.h).
  CLookalikeNames(const std::string& superManager, const std::string& directory);

  enum class Likeness { kNone, kSuperManager, kAccount };
  // Whom the name looks like without being his name (a name an account has
  // already is the account's own: registration answers that it is taken).
  Likeness Resembles(const std::string& name) const;
  // A registration takes its name's skeleton before its account file is
  // made, so that two look-alike names registered at once cannot both pass:
  // refused when another name has it, held when the name's own account has
  // it already, added otherwise.
  enum class Claim { kRefused, kHeld, kAdded };
  Claim ClaimSkeleton(const std::string& name);
  // A registration that made no account gives back the skeleton it added.
  void Release(const std::string& name);
  size_t Count() const;

 private:
  void ReadAccountDirectory(const std::string& directory);
  void Add(const std::string& name);

  const std::u32string m_superManagerSkeleton;
  const std::string m_superManagerFolded;
  mutable std::mutex m_lock;
  // A skeleton and the folded name of one account that has it.
  std::unordered_map<std::u32string, std::string> m_accounts;  // guarded by m_lock
};

// A CLookalikeNames over the settings read now, or null when [general]
// lookalike_names is not 1.
std::unique_ptr<CLookalikeNames> ConfiguredLookalikeNames();
