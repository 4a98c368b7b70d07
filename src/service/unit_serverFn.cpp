/*
 * Client stub for the service's server methods. Each method has its own command, which command()
 * creates and prepares on first use. run() fills the command's parameters by position and executes
 * it, and the method then reads out-values and the result from the ordinals that follow the
 * inputs. Dataset results are opened through dataSetResult, which hands them to the command or to
 * the caller according to FInstanceOwner. The destructor frees every command before the base class
 * is destroyed.
 */
#include "service/unit_serverFn.h"

namespace {

// The overloads choose the setter from the C++ type of each argument, so an int32_t goes as Int32
// and a bool as Boolean.
void setValue(TDBXValue& v, const QString& value) {
  v.SetWideString(value);
}
void setValue(TDBXValue& v, std::int32_t value) {
  v.SetInt32(value);
}
void setValue(TDBXValue& v, bool value) {
  v.SetBoolean(value);
}
void setValue(TDBXValue& v, const QDateTime& value) {
  v.SetAsDateTime(value);
}

// Sets the call's values from position 0 in the order given (in-out values too), runs it, and hands
// the command back to read the answer from.
template <class... Values>
TDBXCommand& run(TDBXCommand& c, const Values&... values) {
  [[maybe_unused]] int i = 0;  // unused by a call without values
  (setValue(c.Parameters(i++).Value(), values), ...);
  c.ExecuteUpdate();
  return c;
}

// Meant for use after the call has run; ordinal is the slot of an out value or of the result.
bool booleanAt(TDBXCommand& c, int ordinal) {
  return c.Parameters(ordinal).Value().GetBoolean();
}

// piCreateNew and piEdit take the same parameters in the same order.
bool saveEntry(TDBXCommand& c, std::int32_t& ItemID, std::int32_t UserID, std::int32_t GroupID,
               const QString& Title, const QString& LoginAccount, const QString& LoginPass,
               const QString& WebURL, const QString& Note, const QDateTime& EntryDate, bool Favourite) {
  // The ten values fill ordinals 0 to 9. ItemID at 0 is in-out and is read back, and the result
  // follows at 10.
  run(c, ItemID, UserID, GroupID, Title, LoginAccount, LoginPass, WebURL, Note, EntryDate, Favourite);
  ItemID = c.Parameters(0).Value().GetInt32();
  return booleanAt(c, 10);
}

}  // namespace

TServerMethodsKMClient::TServerMethodsKMClient(TDBXConnection* ADBXConnection)
    : TDSAdminClient(ADBXConnection) {}

TServerMethodsKMClient::TServerMethodsKMClient(TDBXConnection* ADBXConnection, bool AInstanceOwner)
    : TDSAdminClient(ADBXConnection, AInstanceOwner) {}

TServerMethodsKMClient::~TServerMethodsKMClient() {
  // Frees the commands in this order, before the other members and the base class are destroyed.
  for (auto* slot :
       {&FDSServerModuleCreateCommand, &FEchoStringCommand, &FReverseStringCommand, &FgetCountriesCommand,
        &FgetUserTypesCommand, &FAccountLoginCommand, &FAccountEmailPWCommand, &FAccountCreateNewCommand,
        &FAccountVerifyCommand, &FAccountChangePWCommand, &FAccountResetPW_reqCommand,
        &FAccountResetPWCommand, &FpiGetListCommand, &FpiCreateNewCommand, &FpiEditCommand, &FpiDelCommand}) {
    slot->reset();
  }
}

TDBXCommand& TServerMethodsKMClient::command(std::unique_ptr<TDBXCommand>& slot, const char* method) {
  // Created once per slot; later calls reuse it.
  if (!slot) slot = FDBXConnection->CreateCommand();
  // A command whose preparation failed is prepared again at the next call.
  if (!slot->Prepared()) {
    // For EchoString the text becomes TServerMethodsKM.EchoString.
    slot->CommandType = TDBXCommandTypes::DSServerMethod;
    slot->Text = QStringLiteral("TServerMethodsKM.") + QLatin1String(method);
    slot->Prepare();
  }
  return *slot;
}

TDataSet* TServerMethodsKMClient::dataSetResult(TDBXCommand& c, int ordinal) {
  // Held by unique_ptr until ownership is decided, so a failing Open frees the dataset.
  auto dataSet = std::make_unique<TCustomSQLDataSet>(c.Parameters(ordinal).Value().GetDBXReader());
  dataSet->Open();
  TDataSet* result = dataSet.get();
  // As owner, the command keeps the dataset; otherwise the caller gets it and must free it.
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
    // When owned, consumed frees Sender on leaving this branch, before the call runs, so the
    // caller must not use it afterwards; otherwise the caller keeps it.
    c.Parameters(0).Value().SetJSONValue(*Sender);
  }
  c.ExecuteUpdate();
}

QString TServerMethodsKMClient::EchoString(const QString& Value) {
  // The input takes ordinal 0 and the answered string comes back at 1.
  return run(command(FEchoStringCommand, "EchoString"), Value).Parameters(1).Value().GetWideString();
}

QString TServerMethodsKMClient::ReverseString(const QString& Value) {
  return run(command(FReverseStringCommand, "ReverseString"), Value).Parameters(1).Value().GetWideString();
}

TDataSet* TServerMethodsKMClient::getCountries() {
  // With no inputs, the dataset result is at ordinal 0.
  return dataSetResult(run(command(FgetCountriesCommand, "getCountries")), 0);
}

TDataSet* TServerMethodsKMClient::getUserTypes() {
  return dataSetResult(run(command(FgetUserTypesCommand, "getUserTypes")), 0);
}

TDataSet* TServerMethodsKMClient::AccountLogin(const QString& uid, const QString& pwd) {
  return dataSetResult(run(command(FAccountLoginCommand, "AccountLogin"), uid, pwd), 2);
}

bool TServerMethodsKMClient::AccountEmailPW(const QString& uid) {
  return booleanAt(run(command(FAccountEmailPWCommand, "AccountEmailPW"), uid), 1);
}

bool TServerMethodsKMClient::AccountCreateNew(
    const QString& Company, const QString& Title, const QString& FirstName, const QString& LastName,
    const QString& LoginEmail, const QString& LoginPWD, const QString& Mobile, const QString& Phone,
    const QString& AddressLine1, const QString& AddressLine2, const QString& City, const QString& County,
    const QString& PostCode, const QString& Country, std::int32_t UserTypeID, bool& UserCreated,
    bool& ExistingUser, std::int32_t& UserID, QString& VCode) {
  // Fifteen inputs fill ordinals 0 to 14. The four out values are passed too, so their slots at 15
  // to 18 receive the current values, and the result follows at 19.
  TDBXCommand& c = run(command(FAccountCreateNewCommand, "AccountCreateNew"), Company, Title, FirstName,
                       LastName, LoginEmail, LoginPWD, Mobile, Phone, AddressLine1, AddressLine2, City,
                       County, PostCode, Country, UserTypeID, UserCreated, ExistingUser, UserID, VCode);
  UserCreated = c.Parameters(15).Value().GetBoolean();
  ExistingUser = c.Parameters(16).Value().GetBoolean();
  UserID = c.Parameters(17).Value().GetInt32();
  VCode = c.Parameters(18).Value().GetWideString();
  return booleanAt(c, 19);
}

bool TServerMethodsKMClient::AccountVerify(const QString& LoginEmail, const QString& LoginPWD,
                                           const QString& VCode) {
  // Three inputs, so the result is at ordinal 3.
  return booleanAt(run(command(FAccountVerifyCommand, "AccountVerify"), LoginEmail, LoginPWD, VCode), 3);
}

bool TServerMethodsKMClient::AccountChangePW(std::int32_t UserID, const QString& LoginEmail,
                                             const QString& LoginPWD, const QString& NewPW) {
  // Four inputs put the result at ordinal 4.
  return booleanAt(
      run(command(FAccountChangePWCommand, "AccountChangePW"), UserID, LoginEmail, LoginPWD, NewPW), 4);
}

bool TServerMethodsKMClient::AccountResetPW_req(const QString& LoginEmail) {
  // One input, so the result is at ordinal 1.
  return booleanAt(run(command(FAccountResetPW_reqCommand, "AccountResetPW_req"), LoginEmail), 1);
}

bool TServerMethodsKMClient::AccountResetPW(const QString& LoginEmail, const QString& pwResetVCode,
                                            const QString& newPW) {
  return booleanAt(run(command(FAccountResetPWCommand, "AccountResetPW"), LoginEmail, pwResetVCode, newPW),
                   3);
}

TDataSet* TServerMethodsKMClient::piGetList(std::int32_t UserID) {
  // UserID goes at 0 and the dataset result comes back at 1.
  return dataSetResult(run(command(FpiGetListCommand, "piGetList"), UserID), 1);
}

bool TServerMethodsKMClient::piCreateNew(std::int32_t& ItemID, std::int32_t UserID, std::int32_t GroupID,
                                         const QString& Title, const QString& LoginAccount,
                                         const QString& LoginPass, const QString& WebURL, const QString& Note,
                                         const QDateTime& EntryDate, bool Favourite) {
  // Shares saveEntry with piEdit; only the method name differs.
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
  TDBXCommand& c = run(command(FpiDelCommand, "piDel"), ItemID, UserID);
  // ItemID is sent at 0 and read back from the same slot; the result is at 2, after UserID.
  ItemID = c.Parameters(0).Value().GetInt32();
  return booleanAt(c, 2);
}
