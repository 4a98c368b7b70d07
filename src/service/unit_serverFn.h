/*
 * Turns each remote method of the service into a typed C++ call over a DBX connection that the
 * caller passes in. Every public method gets its command through command(), which fills that
 * method's own slot, so a second call to the same method on one proxy reuses the command, and
 * methods never called build none. The slots are unique_ptr members, so every command goes with
 * the proxy. The dialogs build a proxy in a short block around one call, so in their use that
 * reuse lasts only for the block. Results come back as return values and, for some methods,
 * through non-const reference parameters.
 */
#pragma once
// Client proxy of the vault service's server class TServerMethodsKM: one method per remote method.
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/datasnap/DSProxy.h"

class TServerMethodsKMClient : public TDSAdminClient {
 public:
  explicit TServerMethodsKMClient(TDBXConnection* ADBXConnection);
  TServerMethodsKMClient(TDBXConnection* ADBXConnection, bool AInstanceOwner);
  ~TServerMethodsKMClient() override;

  void DSServerModuleCreate(QJsonObject* Sender);
  QString EchoString(const QString& Value);
  QString ReverseString(const QString& Value);
  TDataSet* getCountries();
  TDataSet* getUserTypes();
  TDataSet* AccountLogin(const QString& uid, const QString& pwd);
  bool AccountEmailPW(const QString& uid);
  // UserCreated, ExistingUser, UserID and VCode are non-const references the call can write. The
  // sign-up dialog passes them in as false, false, 0 and empty, sends an EncryptPWD digest as
  // LoginPWD, and picks its message from them rather than from the returned bool.
  bool AccountCreateNew(const QString& Company, const QString& Title, const QString& FirstName,
                        const QString& LastName, const QString& LoginEmail, const QString& LoginPWD,
                        const QString& Mobile, const QString& Phone, const QString& AddressLine1,
                        const QString& AddressLine2, const QString& City, const QString& County,
                        const QString& PostCode, const QString& Country, std::int32_t UserTypeID,
                        bool& UserCreated, bool& ExistingUser, std::int32_t& UserID, QString& VCode);
  bool AccountVerify(const QString& LoginEmail, const QString& LoginPWD, const QString& VCode);
  // Callers pass both passwords as EncryptPWD digests salted with this same LoginEmail, never as
  // typed text.
  bool AccountChangePW(std::int32_t UserID, const QString& LoginEmail, const QString& LoginPWD,
                       const QString& NewPW);
  bool AccountResetPW_req(const QString& LoginEmail);
  bool AccountResetPW(const QString& LoginEmail, const QString& pwResetVCode, const QString& newPW);
  TDataSet* piGetList(std::int32_t UserID);
  // ItemID is a non-const reference here, as in piEdit and piDel, so the call can write an item id
  // back into it.
  bool piCreateNew(std::int32_t& ItemID, std::int32_t UserID, std::int32_t GroupID, const QString& Title,
                   const QString& LoginAccount, const QString& LoginPass, const QString& WebURL,
                   const QString& Note, const QDateTime& EntryDate, bool Favourite);
  bool piEdit(std::int32_t& ItemID, std::int32_t UserID, std::int32_t GroupID, const QString& Title,
              const QString& LoginAccount, const QString& LoginPass, const QString& WebURL,
              const QString& Note, const QDateTime& EntryDate, bool Favourite);
  bool piDel(std::int32_t& ItemID, std::int32_t UserID);

 private:
  // The method's command, created and prepared at its first call and kept for later calls.
  TDBXCommand& command(std::unique_ptr<TDBXCommand>& slot, const char* method);
  TDataSet* dataSetResult(TDBXCommand& command, int ordinal);

  // One slot per public method, in the same order, empty until command() is first asked for it.
  std::unique_ptr<TDBXCommand> FDSServerModuleCreateCommand;
  std::unique_ptr<TDBXCommand> FEchoStringCommand;
  std::unique_ptr<TDBXCommand> FReverseStringCommand;
  std::unique_ptr<TDBXCommand> FgetCountriesCommand;
  std::unique_ptr<TDBXCommand> FgetUserTypesCommand;
  std::unique_ptr<TDBXCommand> FAccountLoginCommand;
  std::unique_ptr<TDBXCommand> FAccountEmailPWCommand;
  std::unique_ptr<TDBXCommand> FAccountCreateNewCommand;
  std::unique_ptr<TDBXCommand> FAccountVerifyCommand;
  std::unique_ptr<TDBXCommand> FAccountChangePWCommand;
  std::unique_ptr<TDBXCommand> FAccountResetPW_reqCommand;
  std::unique_ptr<TDBXCommand> FAccountResetPWCommand;
  std::unique_ptr<TDBXCommand> FpiGetListCommand;
  std::unique_ptr<TDBXCommand> FpiCreateNewCommand;
  std::unique_ptr<TDBXCommand> FpiEditCommand;
  std::unique_ptr<TDBXCommand> FpiDelCommand;
};
