// The entry-list load at 1,000 to 1,000,000 entries, over loopback in one process:
//   Limit         reading the answer bytes from a socket and parsing them with simdjson into rows of
//                 text (a QString per cell): what a load cannot beat;
//   QJsonDocument the same bytes parsed with QJsonDocument into rows of text;
//   ListLoad      the project's road as the main window runs it up to the grid's columns: the
//                 connection is closed, ssmPL gets the UserID, cdsPL opens (reconnecting and running
//                 piGetList), and every cell is read as text; x_limit: its time over Limit's, the two
//                 run one after the other in each iteration;
//   LoadPWData    the main window's whole load, offscreen, to the final filtered and painted grid;
//                 x_limit as above.
// The answer bytes are taken once from the service and replayed by a thread of this process.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKM_TESTS=OFF
//   cmake --build build-rel --target bench_list_load
//   build-rel/bench/bench_list_load --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <simdjson.h>
#include <sys/socket.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "platform/forms/Grid.h"
#include "platform/wire/SocketIo.h"
#include "platform/wire/WireCodec.h"
#include "service/EntryListRow.h"
#include "service/dm_database.h"
#include "service/unit_serverFn.h"
#include "support/Loopback.h"
#include "support/TestConnection.h"
#include "support/Timing.h"
#include "ui/form_kmMain.h"
#include "vault/InProcessVault.h"
#include "vault/SeedEntries.h"

namespace {

using Rows = std::vector<QStringList>;

const QString kDigest = QStringLiteral("bcdefg");
QString email(int entries) {
  return QStringLiteral("bench%1@example.com").arg(entries);
}

// One service with a user per list size, seeded on first use.
class Vaults {
 public:
  // The user with this many entries, made and seeded on first use.
  std::int32_t user(int entries) { return seeded(entries).userId; }
  // A data module whose session is bound to that user, as after the window's login.
  TdmDatabase& dm(int entries) { return *seeded(entries).dm; }
  std::uint16_t port() const { return vault_.port(); }

 private:
  struct User {
    std::int32_t userId = 0;
    std::unique_ptr<TdmDatabase> dm;
  };
  User& seeded(int entries) {
    auto [it, added] = users_.try_emplace(entries);
    if (added) {
      vault::AccountDetails account;
      account.email = email(entries);
      account.digest = kDigest;
      it->second.userId = vault_.service().createAccount(account).userId;
      // The cipher text of a 12-character password.
      vault::seedEntries(vault_.dbPath(), it->second.userId, entries, QString(96, QLatin1Char('k')));
      it->second.dm = std::make_unique<TdmDatabase>();
      TSQLConnection& con = *it->second.dm->sqlCon;
      openTestConnection(con, vault_.port());
      TServerMethodsKMClient(con.DBXConnection()).AccountLogin(account.email, kDigest);
    }
    return it->second;
  }

  vault::InProcessVault vault_;
  std::map<int, User> users_;
};

Vaults& vaults() {
  static Vaults v;
  return v;
}

// Opens the connection and lists user N's entries the way the main window does, into the grid's
// columns of text.
TextColumns loadList(TdmDatabase& dm, std::int32_t userId) {
  dm.sqlCon->Close();
  dm.ssmPL->Close();
  dm.cdsPL->Close();
  dm.ssmPL->Params.ParamByName(QStringLiteral("UserID")).SetAsInteger(userId);
  dm.cdsPL->Open();
  TextColumns content = recordTexts(*dm.cdsPL);
  dm.cdsPL->Close();
  return content;
}

// The frames of piGetList's answer for a user, as the service sends them.
std::vector<QByteArray> answerFrames(std::uint16_t port, int entries, std::int32_t userId) {
  int fd = wire::connectTcp(QStringLiteral("127.0.0.1"), QString::number(port),
                            wire::Clock::now() + std::chrono::seconds(3), -1);
  const wire::Silence silence{std::chrono::seconds(30)};
  QByteArray frame;
  wire::writeFrame(fd, wire::encodeHello(), silence, -1);
  wire::readFrame(fd, frame, silence, -1);
  // The list answers only in a session bound to its owner.
  wire::writeFrame(fd,
                   wire::encodeCall(QStringLiteral("TServerMethodsKM.AccountLogin"),
                                    {wire::Value::text(email(entries)), wire::Value::text(kDigest)}),
                   silence, -1);
  wire::readFrame(fd, frame, silence, -1);
  wire::writeFrame(
      fd, wire::encodeCall(QStringLiteral("TServerMethodsKM.piGetList"), {wire::Value::int32(userId)}),
      silence, -1);
  std::vector<QByteArray> frames;
  while (wire::readFrame(fd, frame, silence, -1).ok()) {
    frames.push_back(frame);
    if (frames.size() == 1 ? !frame.contains("\"more\":true") : frame.startsWith("{\"end\"")) break;
  }
  wire::closeSocket(fd);
  return frames;
}

// Serves the same frames to every connection, one connection at a time.
class Replay {
 public:
  explicit Replay(std::vector<QByteArray> frames) : frames_(std::move(frames)) {
    const LoopbackListener listener = listenOnLoopback();
    listenFd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] {
      for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        for (const QByteArray& f : frames_)
          wire::writeFrame(fd, f, wire::Silence{std::chrono::seconds(30)}, -1);
        wire::closeSocket(fd);
      }
    });
  }
  ~Replay() {
    ::shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    wire::closeSocket(listenFd_);
  }
  std::size_t frameCount() const { return frames_.size(); }
  std::uint16_t port() const { return port_; }

 private:
  std::vector<QByteArray> frames_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

Replay& replay(int entries) {
  static std::map<int, std::unique_ptr<Replay>> replays;
  auto& r = replays[entries];
  if (!r) r = std::make_unique<Replay>(answerFrames(vaults().port(), entries, vaults().user(entries)));
  return *r;
}

// Reads every frame of the replayed answer and hands each to `parse` before reading the next.
template <class Parse>
void readAnswer(const Replay& r, Parse&& parse) {
  int fd = wire::connectTcp(QStringLiteral("127.0.0.1"), QString::number(r.port()),
                            wire::Clock::now() + std::chrono::seconds(3), -1);
  QByteArray frame;
  for (std::size_t i = 0; i < r.frameCount(); ++i) {
    if (!wire::readFrame(fd, frame, wire::Silence{std::chrono::seconds(30)}, -1).ok()) break;
    parse(frame);
  }
  wire::closeSocket(fd);
}

// Rows of a frame: the dataset's rows in the first frame, the frame's own rows after it.
void simdjsonRows(simdjson::ondemand::parser& parser, const QByteArray& frame, Rows& rows) {
  const bool first = frame.startsWith("{\"out\"");
  if (!first && !frame.startsWith("{\"rows\"")) return;  // the end frame
  const simdjson::padded_string padded(frame.constData(), static_cast<std::size_t>(frame.size()));
  simdjson::ondemand::document doc = parser.iterate(padded);
  simdjson::ondemand::array list =
      first ? doc.at_pointer("/out/0/value/rows").get_array() : doc["rows"].get_array();
  for (auto row : list) {
    QStringList& out = rows.emplace_back();
    out.reserve(EntryListRow::kColumnCount);
    for (auto cell : row.get_array()) {
      switch (cell.type()) {
        case simdjson::ondemand::json_type::string: {
          const std::string_view s = cell.get_string();
          out << QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
          break;
        }
        case simdjson::ondemand::json_type::number:
          out << QString::number(std::int64_t(cell.get_int64()));
          break;
        default:
          out << QString();
      }
    }
  }
}

void qjsonRows(const QByteArray& frame, Rows& rows) {
  const QJsonObject top = QJsonDocument::fromJson(frame).object();
  QJsonArray list;
  if (top.contains(u"out")) {
    const QJsonArray out = top.value(u"out").toArray();
    list = out.last().toObject().value(u"value").toObject().value(u"rows").toArray();
  } else {
    list = top.value(u"rows").toArray();
  }
  for (const QJsonValueConstRef row : list) {
    QStringList& out = rows.emplace_back();
    out.reserve(EntryListRow::kColumnCount);
    for (const QJsonValueConstRef cell : row.toArray()) {
      out << (cell.isDouble() ? QString::number(cell.toInteger()) : cell.toString());
    }
  }
}

void checkRows(benchmark::State& state, std::size_t rows) {
  if (rows != static_cast<std::size_t>(state.range(0))) state.SkipWithError("the list is not complete");
}

// Heap in use and kept by the allocator, in bytes.
std::size_t heapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

// One Limit read, for the ratio of a road measured in the same iteration.
void limitOnce(benchmark::State& state, const Replay& r, simdjson::ondemand::parser& parser) {
  Rows rows;
  readAnswer(r, [&](const QByteArray& frame) { simdjsonRows(parser, frame, rows); });
  checkRows(state, rows.size());
}

void BM_ListLoad(benchmark::State& state) {
  Vaults& v = vaults();
  const int entries = static_cast<int>(state.range(0));
  const std::int32_t user = v.user(entries);
  const Replay& r = replay(entries);
  simdjson::ondemand::parser parser;
  double perEntry = 0;
  double textPerEntry = 0;
  double loadSeconds = 0;
  double limitSeconds = 0;
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    TextColumns content;
    const double s = secondsOf([&] { content = loadList(v.dm(entries), user); });
    state.SetIterationTime(s);
    loadSeconds += s;
    checkRows(state, static_cast<std::size_t>(content.rowCount()));
    const double count = std::max(1.0, static_cast<double>(content.rowCount()));
    perEntry = static_cast<double>(heapInUse() - before) / count;
    textPerEntry = static_cast<double>(content.textBytes()) / count;
    content = TextColumns();
    limitSeconds += secondsOf([&] { limitOnce(state, r, parser); });
  }
  // The heap a finished load keeps per entry (its rows of text included), and the text's own bytes.
  state.counters["heap_per_entry"] = perEntry;
  state.counters["text_per_entry"] = textPerEntry;
  state.counters["x_limit"] = loadSeconds / limitSeconds;
}

// The main window logged in as the user with this many entries, its vault panel shown.
TFormKMMain& windowFor(int entries) {
  TdmDatabase& dm = vaults().dm(entries);
  dmDatabase = &dm;
  static std::unique_ptr<TFormKMMain> window;
  if (!window) {
    window = std::make_unique<TFormKMMain>();
    window->show();  // its first showing empties the user details
    QApplication::processEvents();
  }
  dm.ud.UserID = vaults().user(entries);
  dm.ud.LoggedIn = true;
  window->Online = true;
  window->findChild<QWidget*>(QStringLiteral("tbLogin"))->hide();
  window->findChild<QWidget*>(QStringLiteral("pMain"))->show();
  QApplication::processEvents();
  return *window;
}

void BM_LoadPWData(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  TFormKMMain& window = windowFor(entries);
  const TTMSFMXGrid& grid = *window.findChild<TTMSFMXGrid*>(QStringLiteral("gPL"));
  const Replay& r = replay(entries);
  simdjson::ondemand::parser parser;
  double loadSeconds = 0;
  double limitSeconds = 0;
  for (auto _ : state) {
    const double s = secondsOf([&] {
      window.LoadPWData();
      QApplication::processEvents();  // the final paint
    });
    state.SetIterationTime(s);
    loadSeconds += s;
    checkRows(state, static_cast<std::size_t>(grid.RowCount() - 1));
    limitSeconds += secondsOf([&] { limitOnce(state, r, parser); });
  }
  state.counters["x_limit"] = loadSeconds / limitSeconds;
}

void BM_Limit(benchmark::State& state) {
  const Replay& r = replay(static_cast<int>(state.range(0)));
  simdjson::ondemand::parser parser;
  for (auto _ : state) limitOnce(state, r, parser);
}

void BM_QJsonDocument(benchmark::State& state) {
  const Replay& r = replay(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Rows rows;
    readAnswer(r, [&](const QByteArray& frame) { qjsonRows(frame, rows); });
    checkRows(state, rows.size());
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  for (const int n : {1000, 10000, 100000, 1000000}) b->Arg(n);
}

BENCHMARK(BM_Limit)->Apply(sizes);
BENCHMARK(BM_QJsonDocument)->Apply(sizes);
BENCHMARK(BM_ListLoad)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000);
// The window's road at the sizes where its fixed cost shows.
BENCHMARK(BM_LoadPWData)->Unit(benchmark::kMillisecond)->UseManualTime()->Arg(1000)->Arg(10000);

}  // namespace
