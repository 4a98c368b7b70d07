#include "vault/ServerMethods.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/wire/WireCodec.h"
#include "vault/Log.h"
#include "vault/PasswordHash.h"

namespace vault {
namespace {

using wire::Direction;
using wire::Value;
using wire::ValueType;

// The trust a session holds after it reset an account's password, as the allowance its password
// checks count against. Remembers the account it covered.
class SessionAllowance final : public OwnAllowance {
 public:
  SessionAllowance(Sessions& sessions, Session* session) : sessions_(sessions), session_(session) {}
  bool covers(std::int32_t userId) override {
    if (session_ == nullptr || !sessions_.trusted(*session_, userId)) return false;
    covered_ = userId;
    return true;
  }
  void charge(std::int32_t userId) override {
    if (session_ != nullptr) sessions_.chargeTrust(*session_, userId);
  }
  std::optional<std::int32_t> covered() const { return covered_; }

 private:
  Sessions& sessions_;
  Session* session_;
  std::optional<std::int32_t> covered_;
};

// The values of one call by ordinal, the result last; a null input reads as empty, 0 or false.
class Args {
 public:
  Args(std::vector<Value>& values, wire::RowFrameSink rows, Sessions& sessions,
       const std::shared_ptr<Session>& session, const LoginCheckedHook* loginChecked = nullptr)
      : values_(values),
        rows_(std::move(rows)),
        sessions_(sessions),
        session_(session),
        loginChecked_(loginChecked),
        allowance_(sessions, session.get()) {}
  QString text(int i) const { return at(i).isNull() ? QString() : at(i).asText(); }
  std::int32_t int32(int i) const { return at(i).isNull() ? 0 : at(i).asInt32(); }
  bool boolean(int i) const { return !at(i).isNull() && at(i).asBoolean(); }
  QDateTime dateTime(int i) const { return at(i).isNull() ? QDateTime() : at(i).asDateTime(); }
  void set(int i, Value v) { values_[static_cast<std::size_t>(i)] = std::move(v); }
  // The result takes the ordinal after the last parameter.
  void result(Value v) { values_.back() = std::move(v); }
  // Where a dataset result may send its row frames before the method returns; empty when it may not.
  const wire::RowFrameSink& rowSink() const { return rows_; }
  // Where ended bindings stand, taken before a login checks the password.
  std::uint64_t sessionMark() const { return sessions_.mark(); }
  // A login's rows, once its check is done; the test seam sees a match.
  void loginChecked(const DataTable& rows) const;
  // A login's rows: a matching address and digest bind the session of this request to that
  // account, whatever its Verified and Active flags; no match unbinds it, and so does a password
  // change or reset of that account since `since`.
  void bindSession(const DataTable& rows, std::uint64_t since);
  // After a password change or reset: the account's sessions end, this request's own one too
  // unless `keepOwn`.
  void endSessions(std::int32_t userId, bool keepOwn) {
    sessions_.endBound(userId, keepOwn ? session_.get() : nullptr);
  }
  // After a reset of the account's password in this request's session: the session's checks for
  // that account count against an allowance of its own.
  void trustSession(std::int32_t userId, const WrongPasswordLimits& limits) {
    if (session_) sessions_.trust(session_, userId, limits.window, limits.afterReset);
  }
  // What this request's password checks count against in place of the account's budget.
  SessionAllowance& allowance() const { return allowance_; }

 private:
  const Value& at(int i) const { return values_[static_cast<std::size_t>(i)]; }
  std::vector<Value>& values_;
  wire::RowFrameSink rows_;
  Sessions& sessions_;
  const std::shared_ptr<Session>& session_;
  const LoginCheckedHook* loginChecked_;
  mutable SessionAllowance allowance_;
};

struct Method {
  const char* name;
  std::vector<wire::ParamDesc> params;
  void (*run)(VaultService&, Args&);
  int userIdArg = -1;  // an entry method: the ordinal of its UserID, which must be the session's own
  // A call that may hash a password: whether this one would, by a look-up, and the ordinal of the
  // address it is for.
  bool (*hashes)(VaultService&, const Args&) = nullptr;
  int addressArg = -1;
  HashShare share = HashShare::Check;
};

// The UserID of a login's first row; none when it matched nobody.
std::optional<std::int32_t> loggedIn(const DataTable& rows) {
  const auto& fields = rows.fields;
  const auto column = std::find_if(fields.begin(), fields.end(),
                                   [](const TFieldDef& f) { return f.Name == QLatin1String("UserID"); });
  if (rows.rows.empty() || column == fields.end()) return std::nullopt;
  return rows.rows.front()[static_cast<std::size_t>(column - fields.begin())].toInt();
}

void Args::loginChecked(const DataTable& rows) const {
  if (loginChecked_ == nullptr || !*loginChecked_) return;
  if (const auto userId = loggedIn(rows)) (*loginChecked_)(*userId);
}

void Args::bindSession(const DataTable& rows, std::uint64_t since) {
  if (!session_) return;
  if (const auto userId = loggedIn(rows)) {
    sessions_.bind(session_, *userId, since);
  } else {
    sessions_.unbind(*session_);
  }
}

wire::ParamDesc in(const char* name, ValueType type) {
  return {QString::fromLatin1(name), type, Direction::In};
}
wire::ParamDesc inOut(const char* name, ValueType type) {
  return {QString::fromLatin1(name), type, Direction::InOut};
}
wire::ParamDesc result(ValueType type) {
  return {QStringLiteral("ReturnParameter"), type, Direction::Result};
}

Entry entryFrom(const Args& a) {
  Entry e;
  e.itemId = a.int32(0);
  e.userId = a.int32(1);
  e.groupId = a.int32(2);
  e.title = a.text(3);
  e.loginAccount = a.text(4);
  e.loginPass = a.text(5);
  e.webUrl = a.text(6);
  e.note = a.text(7);
  e.entryDate = a.dateTime(8);
  e.favourite = a.boolean(9);
  return e;
}

std::vector<wire::ParamDesc> entryParams() {
  return {inOut("ItemID", ValueType::Int32),
          in("UserID", ValueType::Int32),
          in("GroupID", ValueType::Int32),
          in("Title", ValueType::Text),
          in("LoginAccount", ValueType::Text),
          in("LoginPass", ValueType::Text),
          in("WebURL", ValueType::Text),
          in("Note", ValueType::Text),
          in("EntryDate", ValueType::DateTime),
          in("Favourite", ValueType::Boolean),
          result(ValueType::Boolean)};
}

QString reversed(const QString& text) {
  // By code points, so that a surrogate pair stays a pair.
  QList<uint> points = text.toUcs4();
  std::reverse(points.begin(), points.end());
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
}

const std::vector<Method>& methods() {
  static const std::vector<Method> table = {
      {"DSServerModuleCreate", {in("Sender", ValueType::Json)}, [](VaultService&, Args&) {}},
      {"EchoString",
       {in("Value", ValueType::Text), result(ValueType::Text)},
       [](VaultService&, Args& a) { a.result(Value::text(a.text(0))); }},
      {"ReverseString",
       {in("Value", ValueType::Text), result(ValueType::Text)},
       [](VaultService&, Args& a) { a.result(Value::text(reversed(a.text(0)))); }},
      {"getCountries",
       {result(ValueType::DataSet)},
       [](VaultService& s, Args& a) { a.result(Value::dataSet(s.countries())); }},
      {"getUserTypes",
       {result(ValueType::DataSet)},
       [](VaultService& s, Args& a) { a.result(Value::dataSet(s.userTypes())); }},
      {"AccountLogin",
       {in("uid", ValueType::Text), in("pwd", ValueType::Text), result(ValueType::DataSet)},
       [](VaultService& s, Args& a) {
         const std::uint64_t since = a.sessionMark();
         DataTable rows = s.login(a.text(0), a.text(1), &a.allowance());
         a.loginChecked(rows);
         a.bindSession(rows, since);
         a.result(Value::dataSet(std::move(rows)));
       },
       -1,
       [](VaultService& s, const Args& a) {
         return s.wouldCheckDigest(a.text(0), a.text(1), &a.allowance());
       },
       0},
      // Only digests are kept, so there is no password to send.
      {"AccountEmailPW",
       {in("uid", ValueType::Text), result(ValueType::Boolean)},
       [](VaultService&, Args& a) { a.result(Value::boolean(false)); }},
      {"AccountCreateNew",
       {in("Company", ValueType::Text),
        in("Title", ValueType::Text),
        in("FirstName", ValueType::Text),
        in("LastName", ValueType::Text),
        in("LoginEmail", ValueType::Text),
        in("LoginPWD", ValueType::Text),
        in("Mobile", ValueType::Text),
        in("Phone", ValueType::Text),
        in("AddressLine1", ValueType::Text),
        in("AddressLine2", ValueType::Text),
        in("City", ValueType::Text),
        in("County", ValueType::Text),
        in("PostCode", ValueType::Text),
        in("Country", ValueType::Text),
        in("UserTypeID", ValueType::Int32),
        inOut("UserCreated", ValueType::Boolean),
        inOut("ExistingUser", ValueType::Boolean),
        inOut("UserID", ValueType::Int32),
        inOut("VCode", ValueType::Text),
        result(ValueType::Boolean)},
       [](VaultService& s, Args& a) {
         const AccountDetails d{a.text(0),  a.text(1),  a.text(2),  a.text(3),  a.text(4),
                                a.text(5),  a.text(6),  a.text(7),  a.text(8),  a.text(9),
                                a.text(10), a.text(11), a.text(12), a.text(13), a.int32(14)};
         const CreateAccountResult r = s.createAccount(d);
         a.set(15, Value::boolean(r.created));
         a.set(16, Value::boolean(r.existing));
         a.set(17, Value::int32(r.userId));
         a.set(18, Value::text(QString()));  // the code goes by mail only
         a.result(Value::boolean(r.ok));
       },
       -1,
       [](VaultService& s, const Args& a) { return s.wouldCreateAccount(a.text(4), a.text(5)); },
       4,
       HashShare::SignUp},
      {"AccountVerify",
       {in("LoginEmail", ValueType::Text), in("LoginPWD", ValueType::Text), in("VCode", ValueType::Text),
        result(ValueType::Boolean)},
       [](VaultService& s, Args& a) {
         a.result(Value::boolean(s.verify(a.text(0), a.text(1), a.text(2), &a.allowance())));
       },
       -1,
       [](VaultService& s, const Args& a) {
         return s.wouldCheckDigest(a.text(0), a.text(1), &a.allowance());
       },
       0},
      {"AccountChangePW",
       {in("UserID", ValueType::Int32), in("LoginEmail", ValueType::Text), in("LoginPWD", ValueType::Text),
        in("NewPW", ValueType::Text), result(ValueType::Boolean)},
       [](VaultService& s, Args& a) {
         const bool changed = s.changePassword(a.int32(0), a.text(1), a.text(2), a.text(3), &a.allowance());
         if (changed) a.endSessions(a.int32(0), true);
         a.result(Value::boolean(changed));
       },
       -1,
       [](VaultService& s, const Args& a) {
         return s.wouldCheckDigest(a.text(1), a.text(2), &a.allowance());
       },
       1},
      {"AccountResetPW_req",
       {in("LoginEmail", ValueType::Text), result(ValueType::Boolean)},
       [](VaultService& s, Args& a) { a.result(Value::boolean(s.requestReset(a.text(0)))); }},
      {"AccountResetPW",
       {in("LoginEmail", ValueType::Text), in("pwResetVCode", ValueType::Text), in("newPW", ValueType::Text),
        result(ValueType::Boolean)},
       [](VaultService& s, Args& a) {
         const bool reset = s.resetPassword(a.text(0), a.text(1), a.text(2));
         if (reset) {
           if (const auto userId = s.userIdOf(a.text(0))) {
             a.endSessions(*userId, false);
             a.trustSession(*userId, s.wrongPasswordLimits());
           }
         }
         a.result(Value::boolean(reset));
       },
       -1,
       [](VaultService& s, const Args& a) { return s.wouldResetPassword(a.text(0), a.text(1), a.text(2)); },
       0},
      {"piGetList",
       {in("UserID", ValueType::Int32), result(ValueType::DataSet)},
       [](VaultService& s, Args& a) { a.result(Value::dataSet(s.listEntries(a.int32(0), a.rowSink()))); },
       0},
      {"piCreateNew", entryParams(),
       [](VaultService& s, Args& a) {
         const auto itemId = s.createEntry(entryFrom(a));
         if (itemId) a.set(0, Value::int32(*itemId));
         a.result(Value::boolean(itemId.has_value()));
       },
       1},
      {"piEdit", entryParams(),
       [](VaultService& s, Args& a) { a.result(Value::boolean(s.editEntry(entryFrom(a)))); }, 1},
      {"piDel",
       {inOut("ItemID", ValueType::Int32), in("UserID", ValueType::Int32), result(ValueType::Boolean)},
       [](VaultService& s, Args& a) { a.result(Value::boolean(s.deleteEntry(a.int32(0), a.int32(1)))); },
       1},
  };
  return table;
}

const QString& classPrefix() {
  static const QString prefix = QStringLiteral("TServerMethodsKM.");
  return prefix;
}

// The method's name without the class prefix; a name without it stays whole.
QString bareName(const QString& name) {
  return name.startsWith(classPrefix()) ? name.mid(classPrefix().size()) : name;
}

const Method* findMethod(const QString& name) {
  if (!name.startsWith(classPrefix())) return nullptr;
  const QStringView bare = QStringView(name).mid(classPrefix().size());
  for (const Method& m : methods()) {
    if (bare == QLatin1String(m.name)) return &m;
  }
  return nullptr;
}

// The first text argument above kMaxTextLength, as an error text; none when all fit.
std::optional<QString> textOverLimit(const Method& m, const std::vector<Value>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].isNull() || values[i].type() != ValueType::Text) continue;
    if (values[i].asText().size() > kMaxTextLength) {
      return QStringLiteral("%1 is longer than the limit of %2 characters")
          .arg(m.params[i].name)
          .arg(kMaxTextLength);
    }
  }
  return std::nullopt;
}

void checkFrameSize(const QByteArray& frame) {
  if (static_cast<std::size_t>(frame.size()) > wire::kMaxFrameBytes)
    throw wire::WireError(QStringLiteral("The answer is larger than the frame limit of 16 MiB"));
}

AnswerFrames run(VaultService& service, Sessions& sessions, const std::shared_ptr<Session>& session,
                 const Method& m, std::vector<Value> values, const AnswerSink& early,
                 const LoginCheckedHook& loginChecked);

// Runs `answer`; a failure of the service or a bad value becomes an error answer.
template <typename Answer>
AnswerFrames guarded(const QString& method, Answer&& answer) {
  try {
    return answer();
  } catch (const wire::WireError& e) {
    return {wire::encodeError(e.Message())};
  } catch (const BudgetSpent& e) {
    return {wire::encodeError(budgetSpentText(e.wait))};
  } catch (const std::exception& e) {
    countInBurst(QStringLiteral("%1 failed: %2").arg(method, QString::fromUtf8(e.what())));
    return {wire::encodeError(
        QStringLiteral("%1 failed in the vault service: %2").arg(method, QString::fromUtf8(e.what())))};
  }
}

AnswerFrames call(VaultService& service, Sessions& sessions, const std::shared_ptr<Session>& session,
                  const Method& m, const QString& name, std::vector<Value> values, const AnswerSink& early,
                  const HashLane& hashLane, const LoginCheckedHook& loginChecked) {
  const bool hasResult = !m.params.empty() && m.params.back().direction == Direction::Result;
  const std::size_t inputs = m.params.size() - (hasResult ? 1 : 0);
  if (values.size() != inputs) {
    return {wire::encodeError(
        QStringLiteral("%1 takes %2 arguments, not %3").arg(name).arg(inputs).arg(values.size()))};
  }
  for (std::size_t i = 0; i < inputs; ++i) {
    const wire::ParamDesc& p = m.params[i];
    if (p.direction == Direction::Out) values[i] = Value();
    if (!values[i].isNull() && values[i].type() != p.type) {
      return {wire::encodeError(
          QStringLiteral("Argument %1 (%2) of %3 must be %4, not %5")
              .arg(i)
              .arg(p.name, name, wire::typeName(p.type), wire::typeName(values[i].type())))};
    }
  }
  if (const auto tooLong = textOverLimit(m, values)) return {wire::encodeError(*tooLong)};
  if (hasResult) values.emplace_back();
  if (!hashLane || m.hashes == nullptr)
    return run(service, sessions, session, m, std::move(values), early, loginChecked);
  // The lane runs it from the start: the look-up again, then the hash. Nothing is written before a
  // hash, so a call sent there from a general worker has changed nothing yet.
  const auto toLane = [&](const QString& line) -> AnswerFrames {
    auto later = [&service, &sessions, session, &m, name, values, &loginChecked]() {
      return guarded(name, [&] { return run(service, sessions, session, m, values, {}, loginChecked); });
    };
    if (!hashLane(line, m.share, std::move(later))) return {wire::encodeError(QString::fromUtf16(kBusyText))};
    return {};
  };
  const QString address = values[static_cast<std::size_t>(m.addressArg)].asText();
  const Args lookUp(values, {}, sessions, session);
  if (m.hashes(service, lookUp)) {
    // Calls under a reset's trust wait in a line of their own, which a flood of guesses for the
    // address does not fill; it holds no "@", so it is no address's line.
    const auto trusted = lookUp.allowance().covered();
    return toLane(trusted ? QStringLiteral("account %1 after a reset").arg(*trusted) : address);
  }
  try {
    // Here it must not hash: a budget that has room again, or a code made, since the look-up sends
    // it to the lane after all.
    const NoHashHere noHash;
    return run(service, sessions, session, m, values, early, loginChecked);
  } catch (const HashNeeded&) {
    return toLane(address);
  }
}

// Runs a checked call and encodes its answer.
AnswerFrames run(VaultService& service, Sessions& sessions, const std::shared_ptr<Session>& session,
                 const Method& m, std::vector<Value> values, const AnswerSink& early,
                 const LoginCheckedHook& loginChecked) {
  const bool hasResult = !m.params.empty() && m.params.back().direction == Direction::Result;
  // A result that is the answer's only value may go out frame by frame: its head is then known
  // before the first row.
  const bool onlyResult =
      hasResult && std::count_if(m.params.begin(), m.params.end(),
                                 [](const wire::ParamDesc& p) { return p.direction != Direction::In; }) == 1;
  bool headSent = false;
  wire::RowFrameSink rows;
  if (early && onlyResult) {
    rows = [&](const std::vector<TFieldDef>& fields, QByteArray frame) {
      checkFrameSize(frame);
      AnswerFrames frames;
      if (!headSent) {
        const int index = static_cast<int>(m.params.size() - 1);
        frames.push_back(
            wire::encodeCallAnswerFrames({{index, Value::dataSet(wire::RowFrames{fields, {}, 0})}}).front());
      }
      frames.push_back(std::move(frame));
      early(std::move(frames));
      headSent = true;
    };
  }
  Args args(values, std::move(rows), sessions, session, &loginChecked);
  m.run(service, args);
  std::vector<std::pair<int, Value>> out;
  for (std::size_t i = 0; i < m.params.size(); ++i) {
    if (m.params[i].direction != Direction::In) out.emplace_back(static_cast<int>(i), std::move(values[i]));
  }
  AnswerFrames answer = wire::encodeCallAnswerFrames(out);
  if (headSent) answer.erase(answer.begin());  // the rows' head went with the first of them
  return answer;
}

// The error an entry method answers outside its owner's session; empty when it may run.
QString ownerCheck(Sessions& sessions, const Method& m, const std::vector<Value>& args,
                   const std::shared_ptr<Session>& session) {
  if (m.userIdArg < 0) return {};
  const auto owner = session ? sessions.boundUser(*session) : std::nullopt;
  if (!owner) return QString::fromUtf16(kSessionEndedText);
  const auto i = static_cast<std::size_t>(m.userIdArg);
  const bool own = i < args.size() && args[i].type() == ValueType::Int32 && args[i].asInt32() == *owner;
  return own ? QString() : QString::fromUtf16(kOtherAccountText);
}

}  // namespace

QString budgetSpentText(std::chrono::steady_clock::duration wait) {
  const auto minutes = std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::minutes>(wait).count());
  return QStringLiteral(
             "Too many wrong passwords for this account. Try again in %1 %2, or reset your password to "
             "log in now.")
      .arg(minutes)
      .arg(minutes == 1 ? QStringLiteral("minute") : QStringLiteral("minutes"));
}

AnswerFrames ServerMethods::handle(const QJsonObject& message, ConnectionState& connection,
                                   const AnswerSink& early, const HashLane& hashLane) {
  AnswerSink watched;
  if (early && earlyFramesHook_) {
    watched = [&](AnswerFrames frames) {
      earlyFramesHook_(frames);
      early(std::move(frames));
    };
  }
  AnswerFrames answer = answerOne(message, connection, watched ? watched : early, hashLane);
  for (const QByteArray& frame : answer) {
    try {
      checkFrameSize(frame);
    } catch (const wire::WireError& e) {
      return {wire::encodeError(e.Message())};
    }
  }
  return answer;
}

AnswerFrames ServerMethods::answerOne(const QJsonObject& message, ConnectionState& connection,
                                      const AnswerSink& early, const HashLane& hashLane) {
  QString method;
  return guarded(method, [&]() -> AnswerFrames {
    wire::Request request = wire::decodeRequest(message);
    method = request.method;
    if (request.kind == wire::Request::Kind::Hello) {
      if (request.protocol != wire::kProtocolVersion) {
        return {wire::encodeError(QStringLiteral("Unsupported protocol version %1").arg(request.protocol))};
      }
      // A connection greets once, but a second greeting lets the first session go.
      sessions_.release(connection.session);
      connection.session.reset();
      connection.session = sessions_.open(request.session);
      return {wire::encodeHelloAnswer(connection.session->id)};
    }
    // Before the session check, so that a test can answer an entry method without logging in.
    if (request.kind == wire::Request::Kind::Call && callHook_) {
      if (auto scripted = callHook_(bareName(method), request.args))
        return wire::encodeCallAnswerFrames(*scripted);
    }
    const Method* m = findMethod(method);
    if (m == nullptr) return {wire::encodeError(QStringLiteral("Unknown server method '%1'").arg(method))};
    if (request.kind == wire::Request::Kind::Describe) return {wire::encodeDescribeAnswer(m->params)};
    if (const QString refused = ownerCheck(sessions_, *m, request.args, connection.session);
        !refused.isEmpty()) {
      return {wire::encodeError(refused)};
    }
    return call(service_, sessions_, connection.session, *m, method, std::move(request.args), early, hashLane,
                loginCheckedHook_);
  });
}

bool ServerMethods::isPasswordCall(const QJsonObject& request) const {
  if (request.value(u"op").toString() != u"call") return false;
  const Method* m = findMethod(request.value(u"method").toString());
  return m != nullptr && m->hashes != nullptr;
}

void ServerMethods::closed(ConnectionState& connection) noexcept {
  sessions_.release(connection.session);
  connection.session.reset();
}

}  // namespace vault
