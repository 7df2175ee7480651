// The machine-wide site file on Windows: %ProgramData%\qinghe, where any
// account may create folders and files unless the installer made the folder
// first, with administrators and SYSTEM as its only writers. Wine stores no
// owners or access lists on its files (every file is its user's, the access
// list follows the Unix mode), so the descriptors an operator would leave
// are checked as descriptors; the files Wine does have show the owner check
// at work.
#include "services/platform/access_windows.h"
#include "services/platform/files.h"
#include "services/site_settings.h"
#include "tests/support/test_paths.h"

#include <QDir>

#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

namespace {
const QString kOperator = QStringLiteral("S-1-5-21-1111-2222-3333-1001");
const QString kAdministratorAccount = QStringLiteral("S-1-5-21-1111-2222-3333-1002");

TAccessHolders HoldersOf(const QString& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring text = sddl.toStdWString();
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr)) {
    ADD_FAILURE() << "not a descriptor: " << sddl.toStdString();
    return {};
  }
  // The computer's Administrators group holds one account besides the
  // well-known ones.
  const TAccessHolders holders = NonAdministratorHolders(sd, [](PSID sid) {
    LPWSTR s = nullptr;
    ConvertSidToStringSidW(sid, &s);
    const bool member = QString::fromWCharArray(s) == kAdministratorAccount;
    LocalFree(s);
    return member;
  });
  LocalFree(sd);
  return holders;
}
}  // namespace

TEST(AdministratorOnly, DescriptorsOfFilesAndFolders) {
  const QString op = kOperator;
  const struct {
    const char* Name;
    QString Sddl;
    QString Owner;  // the non-administrator owner's SID, or empty
    QStringList Writers;
  } cases[] = {
      // What the installer makes: administrators and SYSTEM change, users read.
      {"installer_folder", "O:BAG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)",
       "", {}},
      {"file_written_there_by_an_administrator",
       "O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)", "", {}},
      {"owned_by_trusted_installer",
       "O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:(A;;FA;;;SY)"
       "(A;;0x1200a9;;;BU)",
       "", {}},
      {"owned_by_an_account_of_the_administrators_group",
       "O:" + kAdministratorAccount + "D:(A;;FA;;;" + kAdministratorAccount + ")(A;;FA;;;SY)", "",
       {}},
      // An operator was first: %ProgramData%'s own entries passed on, among
      // them the one that lets every user add files and folders.
      {"folder_an_operator_created",
       "O:" + op + "D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)" +
           "(A;OICIID;0x1200a9;;;BU)(A;CIID;0x116;;;BU)",
       op, {"S-1-5-32-545"}},
      {"file_an_operator_wrote",
       "O:" + op + "D:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;FA;;;" + op + ")(A;ID;0x1200a9;;;BU)",
       op, {op}},
      // An administrator's folder that users may still add to (it kept
      // %ProgramData%'s entries).
      {"administrators_folder_users_may_add_to",
       "O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)(A;OICIID;0x1200a9;;;BU)"
       "(A;CIID;0x116;;;BU)",
       "", {"S-1-5-32-545"}},
      {"everyone_may_change", "O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;WD)", "", {"S-1-1-0"}},
      {"authenticated_users_may_delete", "O:BAD:(A;;FA;;;BA)(A;;0x110000;;;AU)", "",
       {"S-1-5-11"}},
      {"users_may_change_its_rights", "O:BAD:(A;;FA;;;BA)(A;;0x40000;;;BU)", "", {"S-1-5-32-545"}},
      // Passed on only to what the folder will hold: not the folder's own.
      {"inherit_only_entries", "O:BAD:(A;OICIIO;GA;;;CO)(A;OICIIO;FA;;;BU)(A;;FA;;;BA)", "", {}},
      {"users_read_only", "O:SYD:(A;;FA;;;SY)(A;;0x1200a9;;;BU)(A;;0x1200a9;;;WD)", "", {}},
      {"owner_rights_of_an_operator", "O:" + op + "D:(A;;FA;;;OW)(A;;FA;;;BA)", op,
       {"S-1-3-4"}},
      {"owner_rights_of_administrators", "O:BAD:(A;;FA;;;OW)(A;;FA;;;SY)", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TAccessHolders holders = HoldersOf(c.Sddl);
    EXPECT_EQ(holders.Owner, c.Owner);
    EXPECT_EQ(holders.Writers, c.Writers);
  }
  // No access list at all lets everybody do everything. (Built by hand:
  // Wine reads "D:NO_ACCESS_CONTROL" as an empty list, which lets nobody.)
  SECURITY_DESCRIPTOR open;
  InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof administrators;
  CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size);
  SetSecurityDescriptorOwner(&open, administrators, FALSE);
  SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
  const TAccessHolders everybody = NonAdministratorHolders(&open, [](PSID) { return false; });
  EXPECT_EQ(everybody.Owner, "");
  EXPECT_EQ(everybody.Writers, QStringList{"S-1-1-0"});
}

// A file under Wine is its user's, an account the computer's Administrators
// group does not list: what an operator's own file looks like. The text
// names the file and the owner.
TEST(AdministratorOnly, AFileOfAnOrdinaryAccountIsRefusedByName) {
  const QString dir = FreshTestDir("machine-wide");
  const QString file = dir + "/site.ini";
  WriteFileBytes(file, "[directory]\nhost=h\n");
  const TNonAdministrators n = NonAdministratorsOf(file);
  ASSERT_TRUE(n.Known);
  EXPECT_FALSE(n.Owner.isEmpty());
  const QString problem = AdministratorOnlyProblem(file);
  EXPECT_TRUE(problem.startsWith("站点设置文件 " + QDir::toNativeSeparators(file)))
      << problem.toStdString();
  EXPECT_TRUE(problem.contains("文件的所有者 " + n.Owner + " 不是管理员")) << problem.toStdString();
  EXPECT_TRUE(problem.contains("所在文件夹的所有者")) << problem.toStdString();
}
