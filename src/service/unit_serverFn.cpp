#include "service/unit_serverFn.h"

namespace {

// piCreateNew and piEdit take the same parameters in the same order.
bool saveEntry(TDBXCommand& c, std::int32_t& ItemID, std::int32_t UserID, std::int32_t GroupID,
               const QString& Title, const QString& LoginAccount, const QString& LoginPass,
               const QString& WebURL, const QString& Note, const QDateTime& EntryDate, bool Favourite) {
  c.Parameters(0).Value().SetInt32(ItemID);
  c.Parameters(1).Value().SetInt32(UserID);
  c.Parameters(2).Value().SetInt32(GroupID);
  c.Parameters(3).Value().SetWideString(Title);
  c.Parameters(4).Value().SetWideString(LoginAccount);
  c.Parameters(5).Value().SetWideString(LoginPass);
  c.Parameters(6).Value().SetWideString(WebURL);
  c.Parameters(7).Value().SetWideString(Note);
  c.Parameters(8).Value().SetAsDateTime(EntryDate);
  c.Parameters(9).Value().SetBoolean(Favourite);
  c.ExecuteUpdate();
  ItemID = c.Parameters(0).Value().GetInt32();
  return c.Parameters(10).Value().GetBoolean();
}

}  // namespace

TServerMethodsKMClient::TServerMethodsKMClient(TDBXConnection* ADBXConnection)
    : TDSAdminClient(ADBXConnection) {}

TServerMethodsKMClient::TServerMethodsKMClient(TDBXConnection* ADBXConnection, bool AInstanceOwner)
    : TDSAdminClient(ADBXConnection, AInstanceOwner) {}

TServerMethodsKMClient::~TServerMethodsKMClient() {
  for (auto* slot :
       {&FDSServerModuleCreateCommand, &FEchoStringCommand, &FReverseStringCommand, &FgetCountriesCommand,
        &FgetUserTypesCommand, &FAccountLoginCommand, &FAccountEmailPWCommand, &FAccountCreateNewCommand,
        &FAccountVerifyCommand, &FAccountChangePWCommand, &FAccountResetPW_reqCommand,
        &FAccountResetPWCommand, &FpiGetListCommand, &FpiCreateNewCommand, &FpiEditCommand, &FpiDelCommand}) {
    slot->reset();
  }
}

TDBXCommand& TServerMethodsKMClient::command(std::unique_ptr<TDBXCommand>& slot, const char* method) {
  if (!slot) slot = FDBXConnection->CreateCommand();
  // A command whose preparation failed is prepared again at the next call.
  if (!slot->Prepared()) {
    slot->CommandType = TDBXCommandTypes::DSServerMethod;
    slot->Text = QStringLiteral("TServerMethodsKM.") + QLatin1String(method);
    slot->Prepare();
  }
  return *slot;
}

TDataSet* TServerMethodsKMClient::dataSetResult(TDBXCommand& c, int ordinal) {
  auto dataSet = std::make_unique<TCustomSQLDataSet>(c.Parameters(ordinal).Value().GetDBXReader());
  dataSet->Open();
  TDataSet* result = dataSet.get();
  if (FInstanceOwner) {
    c.FreeOnExecute(std::move(dataSet));
  } else {
    dataSet.release();
  }
  return result;
}

void TServerMethodsKMClient::DSServerModuleCreate(QJsonObject* Sender) {
  TDBXCommand& c = command(FDSServerModuleCreateCommand, "DSServerModuleCreate");
  if (Sender == nullptr) {
    c.Parameters(0).Value().SetNull();
  } else {
    // An owned object is consumed by the call, also when setting it fails.
    const std::unique_ptr<QJsonObject> consumed(FInstanceOwner ? Sender : nullptr);
    c.Parameters(0).Value().SetJSONValue(*Sender);
  }
  c.ExecuteUpdate();
}

QString TServerMethodsKMClient::EchoString(const QString& Value) {
  TDBXCommand& c = command(FEchoStringCommand, "EchoString");
  c.Parameters(0).Value().SetWideString(Value);
  c.ExecuteUpdate();
  return c.Parameters(1).Value().GetWideString();
}

QString TServerMethodsKMClient::ReverseString(const QString& Value) {
  TDBXCommand& c = command(FReverseStringCommand, "ReverseString");
  c.Parameters(0).Value().SetWideString(Value);
  c.ExecuteUpdate();
  return c.Parameters(1).Value().GetWideString();
}

TDataSet* TServerMethodsKMClient::getCountries() {
  TDBXCommand& c = command(FgetCountriesCommand, "getCountries");
  c.ExecuteUpdate();
  return dataSetResult(c, 0);
}

TDataSet* TServerMethodsKMClient::getUserTypes() {
  TDBXCommand& c = command(FgetUserTypesCommand, "getUserTypes");
  c.ExecuteUpdate();
  return dataSetResult(c, 0);
}

TDataSet* TServerMethodsKMClient::AccountLogin(const QString& uid, const QString& pwd) {
  TDBXCommand& c = command(FAccountLoginCommand, "AccountLogin");
  c.Parameters(0).Value().SetWideString(uid);
  c.Parameters(1).Value().SetWideString(pwd);
  c.ExecuteUpdate();
  return dataSetResult(c, 2);
}

bool TServerMethodsKMClient::AccountEmailPW(const QString& uid) {
  TDBXCommand& c = command(FAccountEmailPWCommand, "AccountEmailPW");
  c.Parameters(0).Value().SetWideString(uid);
  c.ExecuteUpdate();
  return c.Parameters(1).Value().GetBoolean();
}

bool TServerMethodsKMClient::AccountCreateNew(
    const QString& Company, const QString& Title, const QString& FirstName, const QString& LastName,
    const QString& LoginEmail, const QString& LoginPWD, const QString& Mobile, const QString& Phone,
    const QString& AddressLine1, const QString& AddressLine2, const QString& City, const QString& County,
    const QString& PostCode, const QString& Country, std::int32_t UserTypeID, bool& UserCreated,
    bool& ExistingUser, std::int32_t& UserID, QString& VCode) {
  TDBXCommand& c = command(FAccountCreateNewCommand, "AccountCreateNew");
  int i = 0;
  for (const QString* text : {&Company, &Title, &FirstName, &LastName, &LoginEmail, &LoginPWD, &Mobile,
                              &Phone, &AddressLine1, &AddressLine2, &City, &County, &PostCode, &Country}) {
    c.Parameters(i++).Value().SetWideString(*text);
  }
  c.Parameters(14).Value().SetInt32(UserTypeID);
  c.Parameters(15).Value().SetBoolean(UserCreated);
  c.Parameters(16).Value().SetBoolean(ExistingUser);
  c.Parameters(17).Value().SetInt32(UserID);
  c.Parameters(18).Value().SetWideString(VCode);
  c.ExecuteUpdate();
  UserCreated = c.Parameters(15).Value().GetBoolean();
  ExistingUser = c.Parameters(16).Value().GetBoolean();
  UserID = c.Parameters(17).Value().GetInt32();
  VCode = c.Parameters(18).Value().GetWideString();
  return c.Parameters(19).Value().GetBoolean();
}

bool TServerMethodsKMClient::AccountVerify(const QString& LoginEmail, const QString& LoginPWD,
                                           const QString& VCode) {
  TDBXCommand& c = command(FAccountVerifyCommand, "AccountVerify");
  c.Parameters(0).Value().SetWideString(LoginEmail);
  c.Parameters(1).Value().SetWideString(LoginPWD);
  c.Parameters(2).Value().SetWideString(VCode);
  c.ExecuteUpdate();
  return c.Parameters(3).Value().GetBoolean();
}

bool TServerMethodsKMClient::AccountChangePW(std::int32_t UserID, const QString& LoginEmail,
                                             const QString& LoginPWD, const QString& NewPW) {
  TDBXCommand& c = command(FAccountChangePWCommand, "AccountChangePW");
  c.Parameters(0).Value().SetInt32(UserID);
  c.Parameters(1).Value().SetWideString(LoginEmail);
  c.Parameters(2).Value().SetWideString(LoginPWD);
  c.Parameters(3).Value().SetWideString(NewPW);
  c.ExecuteUpdate();
  return c.Parameters(4).Value().GetBoolean();
}

bool TServerMethodsKMClient::AccountResetPW_req(const QString& LoginEmail) {
  TDBXCommand& c = command(FAccountResetPW_reqCommand, "AccountResetPW_req");
  c.Parameters(0).Value().SetWideString(LoginEmail);
  c.ExecuteUpdate();
  return c.Parameters(1).Value().GetBoolean();
}

bool TServerMethodsKMClient::AccountResetPW(const QString& LoginEmail, const QString& pwResetVCode,
                                            const QString& newPW) {
  TDBXCommand& c = command(FAccountResetPWCommand, "AccountResetPW");
  c.Parameters(0).Value().SetWideString(LoginEmail);
  c.Parameters(1).Value().SetWideString(pwResetVCode);
  c.Parameters(2).Value().SetWideString(newPW);
  c.ExecuteUpdate();
  return c.Parameters(3).Value().GetBoolean();
}

TDataSet* TServerMethodsKMClient::piGetList(std::int32_t UserID) {
  TDBXCommand& c = command(FpiGetListCommand, "piGetList");
  c.Parameters(0).Value().SetInt32(UserID);
  c.ExecuteUpdate();
  return dataSetResult(c, 1);
}

bool TServerMethodsKMClient::piCreateNew(std::int32_t& ItemID, std::int32_t UserID, std::int32_t GroupID,
                                         const QString& Title, const QString& LoginAccount,
                                         const QString& LoginPass, const QString& WebURL, const QString& Note,
                                         const QDateTime& EntryDate, bool Favourite) {
  return saveEntry(command(FpiCreateNewCommand, "piCreateNew"), ItemID, UserID, GroupID, Title, LoginAccount,
                   LoginPass, WebURL, Note, EntryDate, Favourite);
}

bool TServerMethodsKMClient::piEdit(std::int32_t& ItemID, std::int32_t UserID, std::int32_t GroupID,
                                    const QString& Title, const QString& LoginAccount,
                                    const QString& LoginPass, const QString& WebURL, const QString& Note,
                                    const QDateTime& EntryDate, bool Favourite) {
  return saveEntry(command(FpiEditCommand, "piEdit"), ItemID, UserID, GroupID, Title, LoginAccount, LoginPass,
                   WebURL, Note, EntryDate, Favourite);
}

bool TServerMethodsKMClient::piDel(std::int32_t& ItemID, std::int32_t UserID) {
  TDBXCommand& c = command(FpiDelCommand, "piDel");
  c.Parameters(0).Value().SetInt32(ItemID);
  c.Parameters(1).Value().SetInt32(UserID);
  c.ExecuteUpdate();
  ItemID = c.Parameters(0).Value().GetInt32();
  return c.Parameters(2).Value().GetBoolean();
}
