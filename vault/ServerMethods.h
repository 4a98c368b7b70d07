#pragma once
// The server class TServerMethodsKM: the sixteen methods with their parameters by ordinal, and the
// dispatch of one request frame to them. The entry methods act only in a session that a login bound
// to the account whose UserID they are given.
#include <QByteArray>
#include <QJsonObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/wire/WireCodec.h"
#include "vault/Sessions.h"
#include "vault/VaultService.h"

namespace vault {

// The answers of an entry method outside its owner's session.
inline constexpr char16_t kSessionEndedText[] = u"Your session has ended. Please log in again.";
inline constexpr char16_t kOtherAccountText[] = u"This vault belongs to another account.";
// The answer of a call that would hash while the hash lane's queue is full.
inline constexpr char16_t kBusyText[] = u"The vault service is busy. Please try again in a moment.";
// The answer of a password check for an account whose wrong-password budget is spent, with the
// wait in whole minutes, rounded up.
QString budgetSpentText(std::chrono::steady_clock::duration wait);

// The longest text argument a method takes, in UTF-16 code units; a longer one answers an error.
constexpr qsizetype kMaxTextLength = qsizetype{1} << 20;

// The frames of one answer, in the order they are sent; most answers are a single frame.
using AnswerFrames = std::vector<QByteArray>;
// Takes the first frames of an answer while the method still makes the rest.
using AnswerSink = std::function<void(AnswerFrames)>;
// Which share of the hash lane a call takes: sign-ups of new accounts have a bounded one, so that
// a flood of them cannot hold up the password checks of existing accounts.
enum class HashShare { Check, SignUp };
// Takes a call that will hash a password, to answer it apart from cheap requests; `account` is the
// address it is for, served in turn with the others (or, for a session that reset that account's
// password, a line of the session's own). Answers false when it cannot take more.
using HashLane =
    std::function<bool(const QString& account, HashShare share, std::function<AnswerFrames()> call)>;

// Sees every call before it runs, by its bare method name ("EchoString") and its arguments by
// ordinal. Answering values (ordinal, value: the in-out values and the result) sends those instead
// and the method does not run; answering nothing lets the call go on as usual. Tests record and
// script calls through it.
using CallHook = std::function<std::optional<std::vector<std::pair<int, wire::Value>>>(
    const QString& method, const std::vector<wire::Value>& args)>;
// Sees each group of a long answer's first frames on the worker that made them, before they go
// out. Tests pace the making of a long answer through it.
using EarlyFramesHook = std::function<void(const AnswerFrames& frames)>;
// Sees a login whose password matched, after the check and before its session is bound, on the
// thread that runs it. Tests hold a login there, or change the password meanwhile.
using LoginCheckedHook = std::function<void(std::int32_t userId)>;

// What the service keeps of one client connection between its requests.
struct ConnectionState {
  std::shared_ptr<Session> session;  // the session its greeting opened or resumed
};

class ServerMethods {
 public:
  explicit ServerMethods(VaultService& service, SessionLimits limits = {})
      : service_(service), sessions_(limits) {}
  // Answers one well-formed request. Never raises: a bad request or a failing method answers an
  // error text. With a sink, a long dataset's first frames go to it as they are made and the
  // answer holds the frames that follow them (an error text in place of a row frame if the method
  // fails after that). With a hash lane, a call that will hash goes to it and the answer is empty
  // (the lane's call makes it), or is the busy error when the lane is full; without, it runs here.
  AnswerFrames handle(const QJsonObject& request, ConnectionState& connection, const AnswerSink& early = {},
                      const HashLane& hashLane = {});
  // A call of a method that checks or sets a password: one that may hash.
  bool isPasswordCall(const QJsonObject& request) const;
  // The connection has ended; whatever it held is let go.
  void closed(ConnectionState& connection) noexcept;
  const Sessions& sessions() const { return sessions_; }
  // Set them before serving: the workers read them without a lock.
  void setCallHook(CallHook hook) { callHook_ = std::move(hook); }
  void setEarlyFramesHook(EarlyFramesHook hook) { earlyFramesHook_ = std::move(hook); }
  void setLoginCheckedHook(LoginCheckedHook hook) { loginCheckedHook_ = std::move(hook); }

 private:
  AnswerFrames answerOne(const QJsonObject& request, ConnectionState& connection, const AnswerSink& early,
                         const HashLane& hashLane);

  VaultService& service_;
  Sessions sessions_;
  CallHook callHook_;
  EarlyFramesHook earlyFramesHook_;
  LoginCheckedHook loginCheckedHook_;
};

}  // namespace vault
