// The about box and every fixed web link: each target reaches the system opener unchanged.
#include <QMouseEvent>
#include <QRegularExpression>

#include "AccountFixture.h"
#include "support/Clicks.h"
#include "ui/form_about.h"

namespace {
// The four fixed targets the link and opener checks below compare against character for character.
const QString kMakerSite = QStringLiteral("https://www.corvane.example");
const QString kProductSite = QStringLiteral("https://keymira.corvane.example");
const QString kTerms = QStringLiteral("https://keymira.corvane.example/data/corvane-tnc.pdf");
const QString kGuide =
    QStringLiteral("https://keymira.corvane.example/data/guide/corvane_keymira_userguide.pdf");

// Collects every href value in document order with duplicates kept, so comparing the list checks
// both the order and the number of links; e.g. the about box text gives the maker site twice.
QStringList linkTargets(const QString& html) {
  QStringList targets;
  // Static, so the pattern is built once and reused by every call.
  static const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
  for (const auto& match : href.globalMatch(html)) targets << match.captured(1);
  return targets;
}

QStringList openedOnce(const QStringList& targets) {
  QStringList calls;
  for (const QString& target : targets) calls << QStringLiteral("1|") + target;
  return calls;
}

// Delivers a left press and a left release at (2,2) straight to the label through sendEvent, so
// the label sees a whole click without the window having focus or the real cursor being over it;
// the release carries NoButton because no button is held after it.
void clickLabel(QWidget* label) {
  const QPointF inside(2, 2);
  QMouseEvent press(QEvent::MouseButtonPress, inside, label->mapToGlobal(inside), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, label->mapToGlobal(inside), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(label, &press);
  QCoreApplication::sendEvent(label, &release);
}
}  // namespace

using AboutBox = AccountFixture;

// Runs offline and before any login; two openings in a row show that each opening gets a dialog
// that still shows the version, since the first pass overwrites the version label.
TEST_F(AboutBox, OpensFreshBeforeAnyLoginWithItsVersion) {
  goOffline();
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    int result = 0;
    onNextDialog<TformAbout>([&](TformAbout& d) {
      EXPECT_EQ(d.windowTitle(), QStringLiteral("About Corvane Keymira"));
      EXPECT_EQ(d.size(), QSize(441, 429));
      EXPECT_EQ(part<QLabel>(d, "Text1")->text(), QStringLiteral("Corvane Keymira"));
      EXPECT_EQ(part<QLabel>(d, "lblVersion")->text(), QStringLiteral("(version: 1.1.1.205)"));
      // If the same dialog object came back on the second opening, the version check above would
      // read "changed" and fail.
      part<QLabel>(d, "lblVersion")->setText(QStringLiteral("changed"));
      part<QPushButton>(d, "Button1")->click();
      result = d.ModalResult();
    });
    ui().MenuItem6->trigger();
    EXPECT_TRUE(dialogShown());
    // Button1 ends the about box with Cancel, not Ok.
    EXPECT_EQ(result, mrCancel);
  }
  // Neither opening may raise a message box.
  EXPECT_TRUE(dialogs->texts().isEmpty()) << shown();
}

TEST_F(AboutBox, TheAboutTextsLinkTheirSites) {
  // The login page's text links the maker site, the terms and the product site, in that order,
  // each once.
  EXPECT_EQ(linkTargets(ui().htmAboutKM->text()), (QStringList{kMakerSite, kTerms, kProductSite}));
  EXPECT_TRUE(ui().htmAboutKM->text().contains(QStringLiteral("More info at <a href=\"") + kProductSite +
                                               QStringLiteral("\">keymira.corvane.example</a>")));
  onNextDialog<TformAbout>([](TformAbout& d) {
    const QString html = part<TTMSFMXHTMLText>(d, "TMSFMXHTMLText1")->text();
    // The about box text has three links but only two distinct targets, the maker site appearing
    // first and last.
    EXPECT_EQ(linkTargets(html), (QStringList{kMakerSite, kProductSite, kMakerSite}));
    EXPECT_TRUE(html.contains(QStringLiteral("Product website: <a href=\"") + kProductSite +
                              QStringLiteral("\">keymira.corvane.example</a>")));
    EXPECT_TRUE(html.contains(QStringLiteral("Company website: <a href=\"") + kMakerSite +
                              QStringLiteral("\">www.corvane.example</a>")));
  });
  ui().MenuItem6->trigger();
  // The status bar label shows the maker site's host without the scheme.
  EXPECT_EQ(ui().lblWebsite->text(), QStringLiteral("www.corvane.example"));
}

// Each case clicks the links of one place and expects exactly its listed targets at the opener, no
// more, no fewer and no altered text.
TEST_F(AboutBox, EveryLinkReachesTheOpenerUnchanged) {
  OpenerStandIn opener;
  // A target with a blank, a semicolon, a shell-style substitution, "&&" and quote marks, to show
  // that the opener receives the text exactly as linked.
  const QString odd = QStringLiteral("https://x.example/a b;$(touch pwned)&&\"q\"");
  struct Case {
    const char* where;
    std::function<void()> click;
    QStringList targets;
  };
  // A click on each link shown; a target that two links share is clicked once.
  const Case cases[] = {
      {"login page text",
       [&] { EXPECT_EQ(clickEachLinkTarget(ui().htmAboutKM).size(), 3); },
       {kMakerSite, kTerms, kProductSite}},
      // No text shows such a link: the login page's label is given one for this click alone.
      {"login page, any target",
       [&] {
         TTMSFMXHTMLText* label = ui().htmAboutKM;
         const QString shown = label->text();
         // The target is HTML-escaped so that the href attribute decodes back to odd exactly;
         // unescaped, its quote marks would end the attribute early.
         label->setText(QStringLiteral("<a href=\"%1\">odd</a>").arg(odd.toHtmlEscaped()));
         EXPECT_EQ(clickEachLinkTarget(label), QStringList{odd});
         // Puts the original text back so the later cases and other tests see the login page as it
         // was.
         label->setText(shown);
       },
       {odd}},
      {"status bar", [&] { clickLabel(ui().lblWebsite); }, {kMakerSite}},
      {"Help > User Guide", [&] { ui().mUserGuide->trigger(); }, {kGuide}},
      {"about box text",
       [&] {
         onNextDialog<TformAbout>([](TformAbout& d) {
           // Two clicks for three links shows the shared maker site being clicked only once.
           EXPECT_EQ(clickEachLinkTarget(part<TTMSFMXHTMLText>(d, "TMSFMXHTMLText1")).size(), 2);
           // Clicking a link leaves the about box open.
           EXPECT_TRUE(d.isVisible());
         });
         ui().MenuItem6->trigger();
       },
       {kMakerSite, kProductSite}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // Only the records added by this case's click are compared, so earlier cases cannot leak into
    // later ones.
    const qsizetype before = opener.calls().size();
    c.click();
    // The openers run side by side, so their records come in any order.
    QStringList opened = opener.calls().mid(before), expected = openedOnce(c.targets);
    // Sorting both sides makes the comparison independent of order but still counts duplicates, so
    // one target opened twice would fail.
    opened.sort();
    expected.sort();
    EXPECT_EQ(opened, expected);
  }
  EXPECT_TRUE(dialogs->texts().isEmpty()) << shown();
}
