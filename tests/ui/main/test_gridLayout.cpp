// The entry grid's header and scroll bars while a search typed in the window changes the rows shown:
// the header spans the cells' viewport, the horizontal scroll bar is there exactly when the columns
// are wider than the viewport, and at its end it shows the last column's right edge.
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include "support/MainWindowFixture.h"
#include "vault/SeedEntries.h"

using namespace EntryListRow;

namespace {

struct Step {
  const char* name;
  QString search;  // typed into an empty search box
  int rows;        // rows shown afterwards
  bool verticalBar;
};

}  // namespace

class GridLayout : public MainWindowFixture {
 protected:
  TTMSFMXGrid* grid() { return ui().gPL; }

  // Lets the scroll area show or hide its scroll bars (a queued call) and lay the view out again.
  void settle() {
    for (int round = 0; round < 5; ++round) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QCoreApplication::processEvents();
    }
  }

  // The window resized so that the grid is `width` wide.
  void growGridTo(int width) {
    for (int attempt = 0; attempt < 3 && grid()->width() != width; ++attempt) {
      window->resize(window->width() + width - grid()->width(), window->height());
      settle();
    }
  }

  void clearSearch() {
    while (!ui().eSearch->text().isEmpty()) QTest::keyClick(ui().eSearch, Qt::Key_Backspace);
  }

  void checkLayout() {
    QHeaderView* header = grid()->horizontalHeader();
    QScrollBar* bar = grid()->horizontalScrollBar();
    const int viewportWidth = grid()->viewport()->width();
    EXPECT_EQ(header->width(), viewportWidth);
    EXPECT_EQ(header->geometry().left(), grid()->viewport()->geometry().left());
    const bool wider = header->length() > viewportWidth;
    EXPECT_EQ(bar->isVisible(), wider)
        << "columns " << header->length() << " wide, viewport " << viewportWidth;
    if (bar->isVisible()) {
      bar->setFocus();
      QTest::keyClick(bar, Qt::Key_End);
      settle();
      EXPECT_EQ(bar->value(), bar->maximum());
    }
    const int last = header->count() - 1;
    const int lastRight = header->sectionViewportPosition(last) + header->sectionSize(last);
    EXPECT_LE(lastRight, viewportWidth) << "the right edge of the last column is out of sight";
    EXPECT_GT(lastRight, viewportWidth - header->sectionSize(last)) << "the last column is out of sight";
    if (bar->isVisible()) QTest::keyClick(bar, Qt::Key_Home);
  }
};

TEST_F(GridLayout, HeaderAndScrollBarsFollowTheViewportAsASearchChangesTheRows) {
  const TestUser user = logInNewUser();
  // Account-0 to Account-31: "Account-1" keeps 1 and 10 to 19, "Account-3" keeps 3, 30 and 31.
  vault::seedEntries(vault.dbPath(), user.userId, 32, QStringLiteral("x"));
  ui().sbRefetch->click();
  ASSERT_EQ(grid()->RowCount(), 1 + 32);
  window->resize(window->width(), 807);
  settle();
  ASSERT_GT(grid()->viewport()->height(), 12 * 24) << "eleven rows must fit without a scroll bar";
  ASSERT_LT(grid()->viewport()->height(), 32 * 24) << "all rows must need a scroll bar";

  int columns = 0;
  for (const int w : kColumnWidths) columns += w;
  const int frame = 2 * grid()->frameWidth();
  const int bar = grid()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid());
  ASSERT_GT(bar, 4);
  const Step steps[] = {{"all rows", QString(), 32, true},
                        {"narrowed so the vertical scroll bar goes", QStringLiteral("Account-1"), 11, false},
                        {"all rows again", QString(), 32, true},
                        {"narrowed to a few", QStringLiteral("Account-3"), 3, false}};
  // The window at its designed width; at the narrowest it allows; and at the width at which the
  // columns fit only when the vertical scroll bar is gone.
  const int designed = window->width();
  const std::function<void()> widths[] = {[] {},
                                          [&] {
                                            window->resize(window->minimumSizeHint().width(),
                                                           window->height());
                                            settle();
                                            EXPECT_LT(window->width(), designed);
                                          },
                                          [&] {
                                            growGridTo(columns + frame + bar / 2);
                                            EXPECT_EQ(grid()->width(), columns + frame + bar / 2);
                                          }};
  for (const auto& resize : widths) {
    resize();
    const int width = grid()->width();
    for (const Step& step : steps) {
      SCOPED_TRACE(testing::Message() << "grid " << width << " wide, " << step.name);
      clearSearch();
      QTest::keyClicks(ui().eSearch, step.search);
      settle();
      ASSERT_EQ(grid()->RowCount(), 1 + step.rows);
      EXPECT_EQ(grid()->verticalScrollBar()->isVisible(), step.verticalBar);
      checkLayout();
    }
  }
  EXPECT_TRUE(dialogs->texts().isEmpty());
}
