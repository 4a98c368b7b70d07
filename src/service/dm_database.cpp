/*
 * Builds the one connection to the service, points it at a default endpoint and sets up a list
 * request chain. initDSSConnection reopens the connection, and on its first successful pass for
 * this object it swaps in the endpoint from the settings. LoginSuccessful opens the connection
 * before each login, then builds its own request, provider and client dataset on the stack. It
 * reads the answered row into ud, or clears ud through Logout when no row comes back.
 */
#include "service/dm_database.h"

#include "common/Unit_commonFn.h"
#include "common/unit_Encryption.h"

TdmDatabase* dmDatabase = nullptr;

// Members are built in declaration order, so each link exists before the one that takes its
// address: the provider takes the method and the dataset takes the provider. They are destroyed in
// reverse order.
struct TdmDatabase::Components {
  TSQLConnection sqlCon;
  TSqlServerMethod ssmPL;
  TDataSetProvider dspPL{&ssmPL};
  TClientDataSet cdsPL{&dspPL};
};

// The public pointers alias these members, so they stay valid until the destructor deletes
// components_.
TdmDatabase::TdmDatabase() : components_(new Components) {
  sqlCon = &components_->sqlCon;
  ssmPL = &components_->ssmPL;
  dspPL = &components_->dspPL;
  cdsPL = &components_->cdsPL;

  sqlCon->ConnectionName = QStringLiteral("DataSnapCONNECTION");
  sqlCon->DriverName = QStringLiteral("DataSnap");
  sqlCon->LoginPrompt = false;
  TStrings& p = sqlCon->Params;
  p.SetValue(QStringLiteral("DriverUnit"), QStringLiteral("Data.DBXDataSnap"));
  p.SetValue(QStringLiteral("DatasnapContext"), QStringLiteral("datasnap/"));
  p.SetValue(QStringLiteral("DriverAssemblyLoader"), QStringLiteral("platform/datasnap"));
  p.SetValue(QStringLiteral("DriverName"), QStringLiteral("DataSnap"));
  // These defaults hold until the first initDSSConnection call replaces them.
  p.SetValue(QStringLiteral("HostName"), kDefaultServerHost);
  p.SetValue(QStringLiteral("Port"), kDefaultServerPort);
  p.SetValue(QStringLiteral("CommunicationProtocol"), QStringLiteral("tcp/ip"));
  p.SetValue(QStringLiteral("Filters"), QStringLiteral("{}"));

  ssmPL->SQLConnection = sqlCon;
  ssmPL->SetServerMethodName(QStringLiteral("TServerMethodsKM.piGetList"));
  ssmPL->Params.Add(QStringLiteral("UserID"), TFieldType::ftInteger, TParamType::ptInput);
  ssmPL->Params.Add(QStringLiteral("ReturnParameter"), TFieldType::ftDataSet, TParamType::ptResult);

  dspPL->Name = QStringLiteral("dspPL");
  dspPL->Constraints = false;
  // The client dataset finds its provider by this name, so the two must stay equal.
  cdsPL->ProviderName = dspPL->Name;

  DataModuleCreate();
}

TdmDatabase::~TdmDatabase() {
  delete components_;
}

bool TdmDatabase::initDSSConnection() {
  try {
    // Closing first lets new endpoint values take effect when the connection opens again.
    sqlCon->Close();
    if (!dbConnectionSet) {
      const QString host =
          getConfigDataStr(QStringLiteral("Remote Server"), QStringLiteral("Server IP"), kDefaultServerHost);
      sqlCon->Params.SetValue(QStringLiteral("HostName"), host);
      const QString port = getConfigDataStr(QStringLiteral("Remote Server"), QStringLiteral("Server port"),
                                            kDefaultServerPort);
      sqlCon->Params.SetValue(QStringLiteral("Port"), port);
      // Set only after both reads succeed, so a failure before this point makes the next call read
      // the settings again.
      dbConnectionSet = true;
    }
    sqlCon->Open();
    return sqlCon->Connected();
  } catch (...) {
    // Every failure to reach the service answers false; the caller shows its own message.
    return false;
  }
}

void TdmDatabase::Logout() {
  ud.LoggedIn = false;
  ud.FirstName.clear();
  ud.LastName.clear();
  ud.Verified = false;
  ud.UserActive = false;
  ud.Email.clear();
  ud.Phone.clear();
  ud.UserID = 0;
}

bool TdmDatabase::LoginSuccessful(const QString& sUserEmail, const QString& sUserPWD) {
  // On either early false, ud keeps whatever it held before.
  if (!initDSSConnection()) return false;
  const QString digest = EncryptPWD(sUserEmail, sUserPWD);
  if (digest.isEmpty()) return false;

  // Declared in this order so that they are released answer first, request last.
  TSqlServerMethod request;
  TDataSetProvider provider(&request);
  TClientDataSet answer(&provider);

  request.SQLConnection = sqlCon;
  request.SetServerMethodName(QStringLiteral("TServerMethodsKM.AccountLogin"));
  request.Params.ParamByName(QStringLiteral("uid")).SetAsString(sUserEmail);
  request.Params.ParamByName(QStringLiteral("pwd")).SetAsString(digest);
  provider.Name = QStringLiteral("dspUL");
  answer.ProviderName = provider.Name;

  answer.Open();
  bool result = false;
  // Any row counts as a match, and only the current row after opening is read.
  if (answer.RecordCount() > 0) {
    ud.LoggedIn = true;
    ud.FirstName = answer.FieldByName(QStringLiteral("FirstName")).AsString();
    ud.LastName = answer.FieldByName(QStringLiteral("LastName")).AsString();
    ud.Verified = answer.FieldByName(QStringLiteral("Verified")).AsBoolean();
    ud.UserActive = answer.FieldByName(QStringLiteral("Active")).AsBoolean();
    ud.Email = answer.FieldByName(QStringLiteral("LoginEmail")).AsString();
    ud.Phone = answer.FieldByName(QStringLiteral("Phone")).AsString();
    ud.UserID = answer.FieldByName(QStringLiteral("UserID")).AsInteger();
    result = true;
  } else {
    Logout();
  }
  answer.Close();
  return result;
}
