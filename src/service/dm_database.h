#pragma once
// The data module: the one data connection to the vault service, the entry-list chain and the
// record of the logged-in user.
#include <QString>
#include <cstdint>

#include "platform/datasnap/DBClient.h"
#include "platform/datasnap/SqlExpr.h"

struct TUserLogin {
  std::int32_t UserID = 0;
  bool UserActive = false;
  bool LoggedIn = false;
  bool Verified = false;
  QString FirstName;
  QString LastName;
  QString Email;
  QString Phone;
  QString Mobile;
};

class TdmDatabase {
 public:
  TdmDatabase();
  ~TdmDatabase();
  TdmDatabase(const TdmDatabase&) = delete;
  TdmDatabase& operator=(const TdmDatabase&) = delete;

  TSQLConnection* sqlCon;
  TClientDataSet* cdsPL;
  TSqlServerMethod* ssmPL;
  TDataSetProvider* dspPL;
  TUserLogin ud;
  bool dbConnectionSet = false;

  void DataModuleCreate() {}
  // Closes and reopens sqlCon (endpoint from the settings on the first call of the run); never raises.
  bool initDSSConnection();
  void Logout();
  bool LoginSuccessful(const QString& sUserEmail, const QString& sUserPWD);

 private:
  struct Components;
  Components* components_;
};

extern TdmDatabase* dmDatabase;

// Host used when the settings name none.
inline const QString kDefaultServerHost = QStringLiteral("vault.corvane-keymira.example");
inline const QString kDefaultServerPort = QStringLiteral("45050");
