/*
 * Answers two questions about the [general] ManagerName account, reading the setting on every
 * call.
 */
#include "accounts/super_manager.h"

#include "accounts/user_database.h"
#include "foundation/settings.h"

bool SuperManagerLacksPassword() {
  const std::string chief = GetSetting("general", "ManagerName");
  if (chief.empty() || NodeLinkOn()) return false;
  UserRecord record;
  return !LoadUser(record, GetSetting("user_database", "directory"), chief);
}

bool IsSuperManagerAccount(const std::string& name) {
  const std::string chief = GetSetting("general", "ManagerName");
  // Compares paths under an empty directory, which are the folded names: "Admin" matches "admin".
  return !chief.empty() && AccountPath("", name) == AccountPath("", chief);
}
